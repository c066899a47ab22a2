package tarvek;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.DoubleBuffer;
import java.util.Objects;

/**
 * An image of one or more bands whose pixels lie in a direct, native-order
 * buffer that the native code reads and writes in place. The layout is
 * band-planar: pixel (x, y) of band b is at index x + width * (y + height * b).
 * The fields are what the native code reads; {@link SuperResolution#resolve}
 * rejects an image whose buffer does not hold width * height * number_of_bands
 * values.
 */
public final class MultispectralImage {
  // A direct buffer holds at most Integer.MAX_VALUE bytes.
  private static final int MAX_VALUES = Integer.MAX_VALUE / Double.BYTES;

  public int width;
  public int height;
  public int number_of_bands;
  public DoubleBuffer data;

  /** An image of the given size, every value 0. */
  public MultispectralImage(int width, int height, int number_of_bands) {
    if (width < 0 || height < 0 || number_of_bands < 0) {
      throw new IllegalArgumentException(
          "negative image size " + width + " x " + height + " x " + number_of_bands);
    }
    long pixels = (long) width * height;
    if (number_of_bands != 0 && pixels > MAX_VALUES / number_of_bands) {
      throw new IllegalArgumentException(
          "image too large: " + width + " x " + height + " x " + number_of_bands);
    }
    int bytes = (int) (pixels * number_of_bands) * Double.BYTES;
    this.width = width;
    this.height = height;
    this.number_of_bands = number_of_bands;
    this.data = ByteBuffer.allocateDirect(bytes).order(ByteOrder.nativeOrder()).asDoubleBuffer();
  }

  public double get(int x, int y, int band) {
    return data.get(index(x, y, band));
  }

  public void set(int x, int y, int band, double value) {
    data.put(index(x, y, band), value);
  }

  private int index(int x, int y, int band) {
    Objects.checkIndex(x, width);
    Objects.checkIndex(y, height);
    Objects.checkIndex(band, number_of_bands);
    return x + width * (y + height * band);
  }
}
