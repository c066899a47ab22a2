package tarvek;

/** SuperResolution without its throw_exception field. */
public final class SuperResolution {
  static {
    System.loadLibrary("tarvekjni");
  }

  public int num_threads = -1;
  public int max_iterations = 30;
  public double tolerance = 0.0001;
  public boolean use_inner_iterations = false;
  public boolean debug_progress = false;
  public int block_size_hint = 30;
  public int nbx = 0;
  public int nby = 0;
  public ProgressMonitor progress_monitor = null;

  public native MultispectralImage resolve(MultispectralImage low, MultispectralImage high);
}
