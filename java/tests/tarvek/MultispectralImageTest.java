package tarvek;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteOrder;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The layout that the native code relies on. */
class MultispectralImageTest {
  @Test
  void pixelsAreBandPlanarInADirectNativeOrderBuffer() {
    MultispectralImage image = new MultispectralImage(3, 2, 4);
    assertTrue(image.data.isDirect());
    assertEquals(ByteOrder.nativeOrder(), image.data.order());
    assertEquals(3 * 2 * 4, image.data.capacity());
    image.set(2, 1, 3, 9.5);
    assertEquals(9.5, image.data.get(2 + 3 * (1 + 2 * 3)));
    assertEquals(9.5, image.get(2, 1, 3));
  }

  @ParameterizedTest
  @CsvSource({"3, 0, 0", "0, 2, 0", "0, 0, 4", "-1, 0, 0"})
  void coordinatesOutsideTheImageAreRejected(int x, int y, int band) {
    MultispectralImage image = new MultispectralImage(3, 2, 4);
    assertThrows(IndexOutOfBoundsException.class, () -> image.get(x, y, band));
    assertThrows(IndexOutOfBoundsException.class, () -> image.set(x, y, band, 1.0));
  }

  @ParameterizedTest
  @CsvSource({"-1, 2, 1", "2, 2, -3", "65536, 65536, 1"})
  void sizesThatCannotBeAllocatedAreRejected(int width, int height, int bands) {
    assertThrows(IllegalArgumentException.class, () -> new MultispectralImage(width, height, bands));
  }
}
