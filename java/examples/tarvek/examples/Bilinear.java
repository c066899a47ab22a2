package tarvek.examples;

import tarvek.MultispectralImage;

/** Plain bilinear upsampling between pixel centres, clamped at the borders. */
final class Bilinear {
  private Bilinear() {}

  static MultispectralImage upsample(MultispectralImage low, int factor) {
    MultispectralImage high = new MultispectralImage(factor * low.width, factor * low.height, low.number_of_bands);
    for (int b = 0; b < low.number_of_bands; b++) {
      for (int y = 0; y < high.height; y++) {
        double v = clamp((y + 0.5) / factor - 0.5, low.height - 1);
        int y0 = (int) v, y1 = Math.min(y0 + 1, low.height - 1);
        for (int x = 0; x < high.width; x++) {
          double u = clamp((x + 0.5) / factor - 0.5, low.width - 1);
          int x0 = (int) u, x1 = Math.min(x0 + 1, low.width - 1);
          double top = lerp(low.get(x0, y0, b), low.get(x1, y0, b), u - x0);
          double bottom = lerp(low.get(x0, y1, b), low.get(x1, y1, b), u - x0);
          high.set(x, y, b, lerp(top, bottom, v - y0));
        }
      }
    }
    return high;
  }

  private static double clamp(double value, double max) {
    return Math.max(0, Math.min(value, max));
  }

  private static double lerp(double a, double b, double t) {
    return a + (b - a) * t;
  }
}
