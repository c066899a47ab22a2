package tarvek.examples;

import java.io.PrintStream;
import tarvek.ProgressMonitor;

/** Draws the run's progress as one console line that is redrawn in place. */
final class ConsoleProgressBar implements ProgressMonitor {
  private static final int WIDTH = 40;
  private final PrintStream out;

  ConsoleProgressBar(PrintStream out) {
    this.out = out;
  }

  @Override
  public boolean progress(int percent, double seconds) {
    // A run may count a little past its budget; the bar stops at full.
    int shown = Math.min(percent, 100);
    int filled = shown * WIDTH / 100;
    out.printf("\rprogress [%s%s] %3d%% %6.1f s", "#".repeat(filled), ".".repeat(WIDTH - filled), shown, seconds);
    out.flush();
    return true;
  }

  /** Ends the bar's line. */
  void finish() {
    out.println();
  }
}
