package tarvek;

/** A failed super-resolution: a size mismatch, a cancellation or an internal error. */
public class SuperResolutionException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  public SuperResolutionException(String message) {
    super(message);
  }
}
