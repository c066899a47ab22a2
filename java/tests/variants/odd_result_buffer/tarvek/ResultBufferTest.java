package tarvek;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.DoubleBuffer;
import java.util.function.IntFunction;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** A result whose constructor leaves a buffer the engine cannot write. */
class ResultBufferTest {
  private static final IntFunction<DoubleBuffer> DIRECT = MultispectralImage.allocator;

  static Stream<Arguments> unusableBuffers() {
    IntFunction<DoubleBuffer> none = values -> null;
    IntFunction<DoubleBuffer> heap = DoubleBuffer::allocate;
    IntFunction<DoubleBuffer> oneShort = values -> MultispectralImage.direct(values - 1);
    return Stream.of(
        Arguments.of("no buffer", none, "Internal Error: can't access the memory for the super-resolved data"),
        Arguments.of("heap buffer", heap, "Internal Error: can't access the memory for the super-resolved data"),
        Arguments.of("one value short", oneShort,
            "Internal Error: the memory for the super-resolved data holds fewer values than the result needs"));
  }

  @AfterEach
  void restoreTheAllocator() {
    MultispectralImage.allocator = DIRECT;
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("unusableBuffers")
  void isRefusedBeforeTheEngineRuns(String name, IntFunction<DoubleBuffer> allocator, String message) {
    MultispectralImage low = filled(3, 2, 2, 5.0);
    MultispectralImage high = filled(6, 4, 1, 5.0);
    MultispectralImage.allocator = allocator;

    SuperResolutionException e =
        assertThrows(SuperResolutionException.class, () -> new SuperResolution().resolve(low, high));
    assertEquals(message, e.getMessage());
    SuperResolution quiet = new SuperResolution();
    quiet.throw_exception = false;
    assertNull(quiet.resolve(low, high));
  }

  private static MultispectralImage filled(int width, int height, int bands, double value) {
    MultispectralImage image = new MultispectralImage(width, height, bands);
    for (int i = 0; i < image.data.capacity(); i++) image.data.put(i, value);
    return image;
  }
}
