package tarvek;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.DoubleBuffer;
import java.util.function.IntFunction;

/** MultispectralImage whose constructor takes its buffer from a replaceable allocator. */
public final class MultispectralImage {
  static IntFunction<DoubleBuffer> allocator = MultispectralImage::direct;

  public int width;
  public int height;
  public int number_of_bands;
  public DoubleBuffer data;

  public MultispectralImage(int width, int height, int number_of_bands) {
    this.width = width;
    this.height = height;
    this.number_of_bands = number_of_bands;
    data = allocator.apply(width * height * number_of_bands);
  }

  static DoubleBuffer direct(int values) {
    return ByteBuffer.allocateDirect(values * Double.BYTES).order(ByteOrder.nativeOrder()).asDoubleBuffer();
  }
}
