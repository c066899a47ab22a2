package tarvek;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.DoubleBuffer;
import java.util.function.BiConsumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/** Calls that must fail, and how each failure reaches Java. */
class BindingFailureTest {
  private static final String SIZE_MISMATCH =
      "Error: super-resolution can only double or triple the resolution, "
          + "mismatched low-resolution and high-resolution data sizes";
  private static final String BEYOND_LARGEST_MAGNITUDE =
      "Error: super-resolution takes finite values of magnitude at most 1e306, "
          + "but a low-resolution or high-resolution value lies outside that range";
  private static final String BELOW_SMALLEST_MAGNITUDE =
      "Error: super-resolution needs a finite value of magnitude at least 1e-300, "
          + "but every finite low-resolution and high-resolution value is smaller in magnitude";

  private static SuperResolution resolver(boolean throwException) {
    SuperResolution resolver = new SuperResolution();
    resolver.throw_exception = throwException;
    return resolver;
  }

  /** Asserts that the call raises `message` when asked to and returns null when not. */
  private static void assertFails(String message, MultispectralImage low, MultispectralImage high) {
    SuperResolutionException e =
        assertThrows(SuperResolutionException.class, () -> resolver(true).resolve(low, high));
    assertEquals(message, e.getMessage());
    assertNull(resolver(false).resolve(low, high));
  }

  @ParameterizedTest
  @CsvSource({"true, false, true", "false, true, true", "true, true, true", "true, false, false",
      "false, true, false"})
  void nullArgumentsThrowWhateverThrowExceptionSays(
      boolean lowIsNull, boolean highIsNull, boolean throwException) {
    MultispectralImage low = lowIsNull ? null : TestImages.filled(2, 2, 1, 1.0);
    MultispectralImage high = highIsNull ? null : TestImages.filled(4, 4, 1, 1.0);
    SuperResolutionException e = assertThrows(SuperResolutionException.class,
        () -> resolver(throwException).resolve(low, high));
    assertEquals("Cannot super-resolve null arguments", e.getMessage());
  }

  static Stream<Arguments> unusableImages() {
    return Stream.of(
        damage("heap low buffer", (low, high) -> low.data = DoubleBuffer.allocate(32),
            "Internal Error: can't access the low resolution data"),
        damage("heap high buffer", (low, high) -> high.data = DoubleBuffer.allocate(64),
            "Internal Error: can't access the high resolution data"),
        damage("null low buffer", (low, high) -> low.data = null,
            "Internal Error: can't access the low resolution data"),
        damage("null high buffer", (low, high) -> high.data = null,
            "Internal Error: can't access the high resolution data"),
        damage("short low buffer", (low, high) -> low.data = TestImages.directBuffer(31),
            "Internal Error: the low resolution data holds fewer values than width x height x number_of_bands"),
        damage("short high buffer", (low, high) -> high.data = TestImages.directBuffer(63),
            "Internal Error: the high resolution data holds fewer values than width x height x number_of_bands"),
        damage("more bands than the low buffer holds", (low, high) -> low.number_of_bands = 3,
            "Internal Error: the low resolution data holds fewer values than width x height x number_of_bands"),
        damage("guide larger than its buffer", (low, high) -> {
              high.width = 16;
              high.height = 16;
            },
            "Internal Error: the high resolution data holds fewer values than width x height x number_of_bands"),
        damage("negative low width", (low, high) -> low.width = -4,
            "Internal Error: the low resolution image has a negative size"),
        damage("negative guide band count", (low, high) -> high.number_of_bands = -1,
            "Internal Error: the high resolution image has a negative size"));
  }

  private static Arguments damage(
      String name, BiConsumer<MultispectralImage, MultispectralImage> damage, String message) {
    return Arguments.of(name, damage, message);
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("unusableImages")
  void unusableImagesAreRefusedBeforeTheEngineRuns(String name,
      BiConsumer<MultispectralImage, MultispectralImage> damage, String message) {
    // Pixel values that vary, so that only the binding's checks stop the run.
    MultispectralImage[] images = TestImages.scene(4, 4, 2, 2, 1);
    damage.accept(images[0], images[1]);
    assertFails(message, images[0], images[1]);
  }

  @ParameterizedTest(name = "low {0} x {1}, guide {2} x {3}")
  @CsvSource({"4, 4, 8, 12", "4, 4, 9, 9", "4, 4, 12, 8", "4, 4, 4, 4", "4, 4, 16, 16",
      "0, 4, 8, 8"})
  void sizesThatAreNotTwiceOrThriceFail(int lowWidth, int lowHeight, int highWidth, int highHeight) {
    assertFails(SIZE_MISMATCH, TestImages.filled(lowWidth, lowHeight, 2, 1.0),
        TestImages.filled(highWidth, highHeight, 3, 2.0));
  }

  /** The engine refuses the pair with `message`, or gives null, and reports nothing. */
  private static void assertRefusedBeforeAnyReport(String message, MultispectralImage[] images) {
    RecordingMonitor monitor = RecordingMonitor.alwaysTrue();
    for (boolean throwException : new boolean[] {true, false}) {
      SuperResolution resolver = resolver(throwException);
      resolver.progress_monitor = monitor;
      if (throwException) {
        SuperResolutionException e = assertThrows(
            SuperResolutionException.class, () -> resolver.resolve(images[0], images[1]));
        assertEquals(message, e.getMessage());
      } else {
        assertNull(resolver.resolve(images[0], images[1]));
      }
    }
    assertTrue(monitor.percents.isEmpty(), monitor.percents.toString());
  }

  @ParameterizedTest(name = "in the guide: {0}")
  @ValueSource(booleans = {true, false})
  void aValueJustBeyondTheLargestMagnitudeFailsBeforeAnyReport(boolean inGuide) {
    MultispectralImage[] images = TestImages.scene(4, 4, 2, 2, 1);
    double beyond = Math.nextUp(1e306);
    if (inGuide) {
      images[1].set(5, 2, 0, beyond);
    } else {
      images[0].set(1, 2, 1, -beyond);
    }
    assertRefusedBeforeAnyReport(BEYOND_LARGEST_MAGNITUDE, images);
  }

  @ParameterizedTest(name = "in the guide: {0}")
  @ValueSource(booleans = {true, false})
  void aSceneJustBelowTheSmallestMagnitudeFailsBeforeAnyReport(boolean inGuide) {
    MultispectralImage[] images = TestImages.scene(4, 4, 2, 2, 1);
    // Values of about 1e-302 and one just below 1e-300, so that no value reaches it.
    for (MultispectralImage image : images) {
      for (int i = 0; i < image.data.capacity(); i++) image.data.put(i, image.data.get(i) * 1e-304);
    }
    double below = Math.nextDown(1e-300);
    if (inGuide) {
      images[1].set(5, 2, 0, below);
    } else {
      images[0].set(1, 2, 1, -below);
    }
    assertRefusedBeforeAnyReport(BELOW_SMALLEST_MAGNITUDE, images);
  }

  @Test
  void imagesWithoutAFiniteValueAreRefusedByTheEngine() {
    assertFails("Error: super-resolution needs at least one finite value, but every "
            + "low-resolution and high-resolution value is missing (NaN or infinite)",
        TestImages.filled(2, 2, 1, Double.NaN), TestImages.filled(4, 4, 2, Double.POSITIVE_INFINITY));
  }

  @Test
  void valuesWhoseRangeOverflowsAreRefusedByTheEngine() {
    MultispectralImage low = TestImages.filled(2, 2, 1, -1.5e308);
    MultispectralImage high = TestImages.filled(4, 4, 1, 1.5e308);
    SuperResolutionException e =
        assertThrows(SuperResolutionException.class, () -> resolver(true).resolve(low, high));
    assertEquals(BEYOND_LARGEST_MAGNITUDE, e.getMessage());
    assertNull(resolver(false).resolve(low, high));
  }

  @Test
  void twoEmptyImagesFailWithAnInternalError() {
    MultispectralImage low = new MultispectralImage(0, 0, 1);
    MultispectralImage high = new MultispectralImage(0, 0, 1);
    SuperResolutionException e =
        assertThrows(SuperResolutionException.class, () -> resolver(true).resolve(low, high));
    assertTrue(e.getMessage().startsWith("Internal Error: "), e.getMessage());
    assertNull(resolver(false).resolve(low, high));
  }

  @ParameterizedTest
  @ValueSource(booleans = {true, false})
  void aResultThatCannotBeCreatedReportsTheConstructorsException(boolean throwException) {
    MultispectralImage low = TestImages.filled(2, 2, 1, 1.0);
    MultispectralImage high = TestImages.filled(4, 4, 1, 1.0);
    high.width = 1 << 16;
    high.height = 1 << 16;
    assertThrows(IllegalArgumentException.class, () -> resolver(throwException).resolve(low, high));
  }
}
