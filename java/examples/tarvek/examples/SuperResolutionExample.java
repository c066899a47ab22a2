package tarvek.examples;

import java.io.IOException;
import java.nio.file.Path;
import tarvek.MultispectralImage;
import tarvek.SuperResolution;

/**
 * Super-resolves a synthetic 2-band scene by a factor of 2 with a 4-band guide,
 * compares the result and plain bilinear upsampling with the truth, and writes
 * a PNG of the low image enlarged, the result and the truth side by side.
 * Needs no input files. Argument: the PNG's path (default tarvek-example.png).
 */
public final class SuperResolutionExample {
  private static final int LOW_SIZE = 60;
  private static final int FACTOR = 2;
  private static final int LOW_BANDS = 2;
  private static final int GUIDE_BANDS = 4;

  private SuperResolutionExample() {}

  public static void main(String[] args) throws IOException {
    Path output = Path.of(args.length > 0 ? args[0] : "tarvek-example.png").toAbsolutePath();
    SyntheticScene scene = SyntheticScene.build(LOW_SIZE, LOW_SIZE, FACTOR, LOW_BANDS, GUIDE_BANDS);
    System.out.printf("Super-resolving a %d-band %d x %d image by %d with a %d-band %d x %d guide%n",
        LOW_BANDS, LOW_SIZE, LOW_SIZE, FACTOR, GUIDE_BANDS, scene.guide.width, scene.guide.height);

    SuperResolution resolver = new SuperResolution();
    ConsoleProgressBar bar = new ConsoleProgressBar(System.out);
    resolver.progress_monitor = bar;
    long start = System.nanoTime();
    MultispectralImage result = resolver.resolve(scene.low, scene.guide);
    double seconds = (System.nanoTime() - start) / 1e9;
    bar.finish();

    System.out.printf("Done in %.2f s%n", seconds);
    System.out.printf("RMS error against the truth (values %.0f to %.0f):%n",
        min(scene.truth), max(scene.truth));
    System.out.printf("  tarvek               %7.3f%n", rmsError(result, scene.truth));
    System.out.printf("  bilinear upsampling  %7.3f%n",
        rmsError(Bilinear.upsample(scene.low, FACTOR), scene.truth));

    MultispectralImage enlarged = nearestNeighbour(scene.low, FACTOR);
    ComparisonPicture.write(output, scene.truth, enlarged, result, scene.truth);
    System.out.println("Wrote " + output);
    System.out.println("  left to right: low-resolution image enlarged, tarvek result, truth; one row per band");
  }

  private static double rmsError(MultispectralImage image, MultispectralImage truth) {
    double sum = 0;
    int n = truth.data.capacity();
    for (int i = 0; i < n; i++) {
      double d = image.data.get(i) - truth.data.get(i);
      sum += d * d;
    }
    return Math.sqrt(sum / n);
  }

  private static double min(MultispectralImage image) {
    double min = Double.POSITIVE_INFINITY;
    for (int i = 0; i < image.data.capacity(); i++) min = Math.min(min, image.data.get(i));
    return min;
  }

  private static double max(MultispectralImage image) {
    double max = Double.NEGATIVE_INFINITY;
    for (int i = 0; i < image.data.capacity(); i++) max = Math.max(max, image.data.get(i));
    return max;
  }

  private static MultispectralImage nearestNeighbour(MultispectralImage low, int factor) {
    MultispectralImage high = new MultispectralImage(factor * low.width, factor * low.height, low.number_of_bands);
    for (int b = 0; b < low.number_of_bands; b++) {
      for (int y = 0; y < high.height; y++) {
        for (int x = 0; x < high.width; x++) high.set(x, y, b, low.get(x / factor, y / factor, b));
      }
    }
    return high;
  }
}
