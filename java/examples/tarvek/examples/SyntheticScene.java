package tarvek.examples;

import java.util.Random;
import tarvek.MultispectralImage;

/**
 * A fine-resolution truth with edges, gradients and texture; a guide that sees
 * the same geometry in other bands; and the low-resolution image averaged down
 * from the truth. Bands differ in brightness and contrast but share the scene.
 */
final class SyntheticScene {
  final MultispectralImage truth;
  final MultispectralImage guide;
  final MultispectralImage low;

  private SyntheticScene(MultispectralImage truth, MultispectralImage guide, MultispectralImage low) {
    this.truth = truth;
    this.guide = guide;
    this.low = low;
  }

  static SyntheticScene build(int lowWidth, int lowHeight, int factor, int lowBands, int guideBands) {
    int width = factor * lowWidth, height = factor * lowHeight;
    Geometry geometry = new Geometry(width, height, new Random(7));
    MultispectralImage truth = new MultispectralImage(width, height, lowBands);
    MultispectralImage guide = new MultispectralImage(width, height, guideBands);
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) {
        double[] parts = geometry.at(x, y);
        for (int b = 0; b < lowBands; b++) truth.set(x, y, b, bandValue(parts, b, 0.0));
        for (int b = 0; b < guideBands; b++) guide.set(x, y, b, bandValue(parts, b, 1.3));
      }
    }
    return new SyntheticScene(truth, guide, averagedDown(truth, factor));
  }

  // Each band mixes the parts (gradient, shapes, texture, noise) with weights of its own.
  private static double bandValue(double[] parts, int band, double offset) {
    double gradient = 0.5 + 0.3 * Math.sin(1.7 * band + offset);
    double shapes = 0.8 + 0.4 * Math.cos(2.3 * band + offset);
    double texture = 0.3 + 0.2 * Math.sin(0.9 * band + 2 * offset);
    return 20 + 15 * band
        + 100 * (gradient * parts[0] + shapes * parts[1] + texture * parts[2] + 0.05 * parts[3]);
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

  /** The scene's parts at one fine pixel, each roughly in [0, 1]. */
  private static final class Geometry {
    private final int width, height;
    private final double[][] discs = new double[6][];
    private final double stripeAngle;
    private final double[] noise;

    Geometry(int width, int height, Random random) {
      this.width = width;
      this.height = height;
      for (int i = 0; i < discs.length; i++) {
        discs[i] = new double[] {random.nextDouble() * width, random.nextDouble() * height,
            (0.05 + 0.15 * random.nextDouble()) * Math.min(width, height), 0.3 + 0.7 * random.nextDouble()};
      }
      stripeAngle = Math.PI * random.nextDouble();
      noise = random.doubles(width * height).toArray();
    }

    double[] at(int x, int y) {
      double u = (x + 0.5) / width, v = (y + 0.5) / height;
      double gradient = 0.6 * u + 0.4 * v * v;
      double shapes = 0;
      for (double[] d : discs) {
        double dx = x + 0.5 - d[0], dy = y + 0.5 - d[1];
        if (dx * dx + dy * dy <= d[2] * d[2]) shapes = d[3];
      }
      if (u > 0.55 && u < 0.8 && v > 0.15 && v < 0.45) shapes = 1;
      double along = Math.cos(stripeAngle) * x + Math.sin(stripeAngle) * y;
      double texture = 0.5 + 0.5 * Math.sin(along * 0.9) * Math.cos(y * 0.35);
      return new double[] {gradient, shapes, texture, noise[y * width + x]};
    }
  }
}
