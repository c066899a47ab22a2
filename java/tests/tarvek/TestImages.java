package tarvek;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.DoubleBuffer;

/** Small images for the binding's tests. */
final class TestImages {
  private TestImages() {}

  static MultispectralImage filled(int width, int height, int bands, double value) {
    MultispectralImage image = new MultispectralImage(width, height, bands);
    for (int i = 0; i < image.data.capacity(); i++) image.data.put(i, value);
    return image;
  }

  /** A low image and its guide, both seen from one fine scene with an edge, a gradient and a texture. */
  static MultispectralImage[] scene(int lowWidth, int lowHeight, int factor, int lowBands, int guideBands) {
    int width = factor * lowWidth, height = factor * lowHeight;
    MultispectralImage truth = new MultispectralImage(width, height, lowBands);
    MultispectralImage guide = new MultispectralImage(width, height, guideBands);
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) {
        double edge = x + 0.6 * y > 0.6 * width ? 40 : 0;
        double gradient = 30.0 * x / width + 10.0 * y / height;
        double texture = 10 * Math.sin(0.9 * x) * Math.cos(0.7 * y);
        for (int b = 0; b < lowBands; b++) {
          truth.set(x, y, b, 20 + 10 * b + (1 + 0.3 * b) * edge + gradient + (1 - 0.2 * b) * texture);
        }
        for (int b = 0; b < guideBands; b++) {
          guide.set(x, y, b, 50 + 5 * b + (0.8 + 0.1 * b) * edge + 0.5 * gradient + texture);
        }
      }
    }
    return new MultispectralImage[] {averagedDown(truth, factor), guide};
  }

  static MultispectralImage averagedDown(MultispectralImage fine, int factor) {
    MultispectralImage low =
        new MultispectralImage(fine.width / factor, fine.height / factor, fine.number_of_bands);
    for (int b = 0; b < low.number_of_bands; b++) {
      for (int y = 0; y < low.height; y++) {
        for (int x = 0; x < low.width; x++) {
          double sum = 0;
          for (int dy = 0; dy < factor; dy++) {
            for (int dx = 0; dx < factor; dx++) sum += fine.get(factor * x + dx, factor * y + dy, b);
          }
          low.set(x, y, b, sum / (factor * factor));
        }
      }
    }
    return low;
  }

  static double[] values(MultispectralImage image) {
    double[] values = new double[image.width * image.height * image.number_of_bands];
    image.data.duplicate().clear().get(values);
    return values;
  }

  static DoubleBuffer directBuffer(int values) {
    return new MultispectralImage(values, 1, 1).data;
  }

  /** Every factor x factor group of the result averages back to its low-resolution pixel. */
  static void assertAveragesBack(MultispectralImage low, MultispectralImage result) {
    int factor = result.width / low.width;
    MultispectralImage means = averagedDown(result, factor);
    for (int b = 0; b < low.number_of_bands; b++) {
      for (int y = 0; y < low.height; y++) {
        for (int x = 0; x < low.width; x++) {
          double expected = low.get(x, y, b);
          assertEquals(expected, means.get(x, y, b), 1e-9 * Math.abs(expected),
              "mean of the group of low pixel (" + x + ", " + y + ") in band " + b);
        }
      }
    }
  }

  static void assertSize(int width, int height, int bands, MultispectralImage image) {
    assertEquals(width, image.width, "width");
    assertEquals(height, image.height, "height");
    assertEquals(bands, image.number_of_bands, "bands");
  }
}
