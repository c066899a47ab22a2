package tarvek;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import org.junit.jupiter.api.Test;

class MissingImageConstructorTest {
  private final MultispectralImage low = new MultispectralImage(2, 2, 1, 1.0);
  private final MultispectralImage high = new MultispectralImage(4, 4, 1, 1.0);

  @Test
  void isReportedWhenExceptionsAreAskedFor() {
    SuperResolutionException e =
        assertThrows(SuperResolutionException.class, () -> new SuperResolution().resolve(low, high));
    assertEquals("Internal Error: can't find the constructor for the MultispectralImage class", e.getMessage());
  }

  @Test
  void otherwiseTheJvmsOwnLookupErrorReachesTheCaller() {
    SuperResolution resolver = new SuperResolution();
    resolver.throw_exception = false;
    assertThrows(NoSuchMethodError.class, () -> resolver.resolve(low, high));
  }
}
