package tarvek;

/**
 * Super-resolves a multispectral image with a guide image exactly two or three
 * times its width and height. The fields configure the next call of
 * {@link #resolve}; the native code reads them by name when the call begins.
 * One object serves one thread at a time; separate objects may resolve on
 * separate threads at once.
 */
public final class SuperResolution {
  static {
    System.loadLibrary("tarvekjni");
  }

  /** True: failures raise {@link SuperResolutionException}; false: resolve returns null. */
  public boolean throw_exception = true;

  /**
   * Thread count of a run; 0 or less means the calling thread's OpenMP default.
   * A run on a grid of blocks leaves that default at the run's count, or at the
   * largest team the OpenMP runtime can surely start when the count is larger,
   * so a later run on the same thread with 0 or less uses it. A run on one
   * block leaves it alone; with more than one thread there, its result varies
   * from run to run.
   */
  public int num_threads = -1;

  /** Iteration limit of every solver run; 0 or more. */
  public int max_iterations = 30;

  /** Function and parameter tolerance of every solver run. */
  public double tolerance = 0.0001;

  /**
   * The solver's inner iterations. Their results are not reproducible bit for
   * bit from run to run: the solver library orders them by memory addresses.
   */
  public boolean use_inner_iterations = false;

  /** Verbose solver output on standard output. */
  public boolean debug_progress = false;

  /** Wanted block edge in low-resolution pixels; 0 or less solves the image as one block. */
  public int block_size_hint = 30;

  /**
   * Number of blocks along x when above 0, else chosen from the thread count;
   * read only with two threads or more and a positive block_size_hint. At most
   * the low image's width: more blocks are solved, with the same result, as
   * one block per column.
   */
  public int nbx = 0;

  /**
   * Number of blocks along y when above 0, else chosen from the thread count;
   * read only with two threads or more and a positive block_size_hint. At most
   * the low image's height: more blocks are solved, with the same result, as
   * one block per row.
   */
  public int nby = 0;

  /** Receives the progress reports and may cancel; null for none. */
  public ProgressMonitor progress_monitor = null;

  /**
   * Super-resolves {@code low} guided by {@code high}. The guide's band count is
   * free; the result has the guide's width and height and the low image's
   * bands, and every f x f group of it averages back to its low-resolution
   * pixel. Neither image may be changed while the call runs.
   *
   * @return the result, or null after a failure when {@link #throw_exception}
   *     is false
   * @throws SuperResolutionException on a null argument, a guide that is not
   *     exactly 2 or 3 times the low image's size, any other input the engine
   *     refuses (images with no finite value, finite values beyond 1e306
   *     in magnitude, and finite values that are not all equal but all
   *     below 1e-300 in magnitude), a cancellation ("cancelled") or an
   *     internal error, all but the first only when throw_exception is true
   */
  public native MultispectralImage resolve(MultispectralImage low, MultispectralImage high);
}
