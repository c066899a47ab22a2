package tarvek;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;

class MissingConfigurationFieldTest {
  private static MultispectralImage image(int width, int height) {
    MultispectralImage image = new MultispectralImage(width, height, 1);
    for (int i = 0; i < width * height; i++) image.data.put(i, 1.0 + i);
    return image;
  }

  @Test
  void aMissingFieldIsReportedWhenExceptionsAreAskedFor() {
    SuperResolution resolver = new SuperResolution();
    SuperResolutionException e =
        assertThrows(SuperResolutionException.class, () -> resolver.resolve(image(2, 2), image(4, 4)));
    assertEquals("Internal Error: can't access the nbx field in the SuperResolution class", e.getMessage());
  }

  @Test
  void otherwiseTheJvmsOwnLookupErrorReachesTheCaller() {
    SuperResolution resolver = new SuperResolution();
    resolver.throw_exception = false;
    NoSuchFieldError e =
        assertThrows(NoSuchFieldError.class, () -> resolver.resolve(image(2, 2), image(4, 4)));
    assertTrue(e.getMessage().contains("nbx"), e.getMessage());
  }
}
