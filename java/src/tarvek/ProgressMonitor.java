package tarvek;

/**
 * Receives the progress reports of {@link SuperResolution#resolve}, always on
 * the thread that called it.
 */
@FunctionalInterface
public interface ProgressMonitor {
  /**
   * Reports progress. The first report of a run is (0, 0.0) and its answer is
   * ignored; then every whole percentage reached is reported once, in
   * increasing order. The last one is 100 or more: a solve that ends at its
   * starting point counts one unit over its share, so with
   * {@link SuperResolution#max_iterations} 0 the reports can reach 200.
   *
   * @param percent the whole percentage of the run's work done
   * @param seconds the time elapsed since the run began
   * @return true to go on, false to cancel the run; an exception thrown here
   *     counts as false
   */
  boolean progress(int percent, double seconds);
}
