package tarvek;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.DoubleBuffer;

/** MultispectralImage without its (width, height, number_of_bands) constructor. */
public final class MultispectralImage {
  public int width;
  public int height;
  public int number_of_bands;
  public DoubleBuffer data;

  public MultispectralImage(int width, int height, int number_of_bands, double value) {
    this.width = width;
    this.height = height;
    this.number_of_bands = number_of_bands;
    int values = width * height * number_of_bands;
    data = ByteBuffer.allocateDirect(values * Double.BYTES).order(ByteOrder.nativeOrder()).asDoubleBuffer();
    for (int i = 0; i < values; i++) data.put(i, value + i);
  }
}
