package tarvek;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import org.junit.jupiter.api.Test;

class MissingThrowExceptionFieldTest {
  @Test
  void isReportedAsAnException() {
    SuperResolutionException e = assertThrows(SuperResolutionException.class,
        () -> new SuperResolution().resolve(new MultispectralImage(2, 2, 1), new MultispectralImage(4, 4, 1)));
    assertEquals("Internal Error: can't access the throw_exception field in the SuperResolution class",
        e.getMessage());
  }

  @Test
  void nullArgumentsAreReportedFirst() {
    SuperResolutionException e = assertThrows(SuperResolutionException.class,
        () -> new SuperResolution().resolve(new MultispectralImage(2, 2, 1), null));
    assertEquals("Cannot super-resolve null arguments", e.getMessage());
  }
}
