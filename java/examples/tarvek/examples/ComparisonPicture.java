package tarvek.examples;

import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Path;
import javax.imageio.ImageIO;
import tarvek.MultispectralImage;

/**
 * Writes images of one size side by side as a grey-scale PNG, one row per band,
 * each band scaled to the range of that band in the reference image.
 */
final class ComparisonPicture {
  private static final int ZOOM = 3;
  private static final int GAP = 6;

  private ComparisonPicture() {}

  static void write(Path file, MultispectralImage reference, MultispectralImage... panels) throws IOException {
    int panelWidth = ZOOM * reference.width, panelHeight = ZOOM * reference.height;
    int bands = reference.number_of_bands;
    BufferedImage picture = new BufferedImage(panels.length * (panelWidth + GAP) - GAP,
        bands * (panelHeight + GAP) - GAP, BufferedImage.TYPE_BYTE_GRAY);
    Graphics2D background = picture.createGraphics();
    background.setColor(Color.WHITE);
    background.fillRect(0, 0, picture.getWidth(), picture.getHeight());
    background.dispose();
    for (int b = 0; b < bands; b++) {
      double[] range = range(reference, b);
      for (int p = 0; p < panels.length; p++) {
        int left = p * (panelWidth + GAP), top = b * (panelHeight + GAP);
        for (int y = 0; y < panelHeight; y++) {
          for (int x = 0; x < panelWidth; x++) {
            double value = panels[p].get(x / ZOOM, y / ZOOM, b);
            int grey = (int) Math.round(255 * Math.max(0, Math.min(1, (value - range[0]) / (range[1] - range[0]))));
            picture.setRGB(left + x, top + y, grey * 0x010101);
          }
        }
      }
    }
    ImageIO.write(picture, "png", file.toFile());
  }

  private static double[] range(MultispectralImage image, int band) {
    double min = Double.POSITIVE_INFINITY, max = Double.NEGATIVE_INFINITY;
    for (int y = 0; y < image.height; y++) {
      for (int x = 0; x < image.width; x++) {
        min = Math.min(min, image.get(x, y, band));
        max = Math.max(max, image.get(x, y, band));
      }
    }
    return new double[] {min, max};
  }
}
