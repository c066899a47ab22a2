package tarvek;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.stream.IntStream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * How a ProgressMonitor sees a run and cancels it. Most cases use an image
 * whose values are all equal: it is answered without a solve but reports
 * every percentage all the same.
 */
class ProgressMonitorTest {
  private static SuperResolution resolver(boolean throwException, ProgressMonitor monitor) {
    SuperResolution resolver = new SuperResolution();
    resolver.throw_exception = throwException;
    resolver.progress_monitor = monitor;
    return resolver;
  }

  private static MultispectralImage resolveConstant(SuperResolution resolver) {
    return resolver.resolve(TestImages.filled(3, 2, 2, 4.25), TestImages.filled(6, 4, 1, 4.25));
  }

  @Test
  void aConstantImageReportsZeroAndThenEveryPercentage() {
    RecordingMonitor monitor = RecordingMonitor.alwaysTrue();
    assertNotNull(resolveConstant(resolver(true, monitor)));
    assertEquals(IntStream.rangeClosed(0, 100).boxed().toList(), monitor.percents);
    assertEquals(0.0, monitor.seconds.get(0));
    assertTrue(monitor.threads.stream().allMatch(t -> t == Thread.currentThread()));
  }

  @ParameterizedTest
  @ValueSource(booleans = {true, false})
  void aFalseAnswerToTheFirstReportCancelsNothing(boolean throwException) {
    RecordingMonitor monitor = new RecordingMonitor(percent -> percent != 0);
    MultispectralImage result = resolveConstant(resolver(throwException, monitor));
    assertNotNull(result);
    assertEquals(4.25, result.get(5, 3, 1));
    assertEquals(101, monitor.percents.size());
  }

  @ParameterizedTest
  @ValueSource(ints = {1, 37, 100})
  void aFalseAnswerLaterCancels(int stopAt) {
    RecordingMonitor monitor = new RecordingMonitor(percent -> percent != stopAt);
    SuperResolutionException e = assertThrows(
        SuperResolutionException.class, () -> resolveConstant(resolver(true, monitor)));
    assertEquals("cancelled", e.getMessage());
    assertEquals(stopAt, monitor.percents.get(monitor.percents.size() - 1));

    assertNull(resolveConstant(resolver(false, new RecordingMonitor(percent -> percent != stopAt))));
  }

  @Test
  void anExceptionInTheFirstReportCancelsAtTheNextWithoutCallingJavaAgain() {
    int[] calls = {0};
    ProgressMonitor throwing = (percent, seconds) -> {
      calls[0]++;
      throw new IllegalStateException("monitor failed");
    };
    SuperResolutionException e = assertThrows(
        SuperResolutionException.class, () -> resolveConstant(resolver(true, throwing)));
    assertEquals("cancelled", e.getMessage());
    assertEquals(1, calls[0]);
  }

  @Test
  void withoutThrowExceptionTheMonitorsOwnExceptionReachesTheCaller() {
    ProgressMonitor throwing = (percent, seconds) -> {
      throw new IllegalStateException("monitor failed");
    };
    IllegalStateException e = assertThrows(
        IllegalStateException.class, () -> resolveConstant(resolver(false, throwing)));
    assertEquals("monitor failed", e.getMessage());
  }

  @Test
  void aSolvedRunReportsEachPercentageOnceInOrderOnTheCallingThread() {
    MultispectralImage[] images = TestImages.scene(6, 6, 2, 1, 2);
    RecordingMonitor monitor = RecordingMonitor.alwaysTrue();
    SuperResolution resolver = resolver(true, monitor);
    resolver.num_threads = 2;
    resolver.block_size_hint = 3;
    assertNotNull(resolver.resolve(images[0], images[1]));

    List<Integer> percents = monitor.percents;
    assertAll(
        () -> assertEquals(0, percents.get(0)),
        () -> assertEquals(0.0, monitor.seconds.get(0)),
        () -> assertEquals(IntStream.range(0, percents.size()).boxed().toList(), percents),
        () -> assertTrue(percents.get(percents.size() - 1) >= 100, "last report " + percents),
        () -> assertTrue(IntStream.range(1, monitor.seconds.size())
            .allMatch(i -> monitor.seconds.get(i) >= monitor.seconds.get(i - 1)), "seconds " + monitor.seconds),
        () -> assertTrue(monitor.threads.stream().allMatch(t -> t == Thread.currentThread()), "threads"));
  }

  @ParameterizedTest
  @ValueSource(ints = {1, 2})
  void withoutIterationsTheReportsGoOnTo200(int threads) {
    MultispectralImage[] images = TestImages.scene(6, 6, 2, 1, 2);
    RecordingMonitor monitor = RecordingMonitor.alwaysTrue();
    SuperResolution resolver = resolver(true, monitor);
    resolver.num_threads = threads;
    resolver.block_size_hint = 3;
    resolver.max_iterations = 0;
    assertNotNull(resolver.resolve(images[0], images[1]));
    assertEquals(IntStream.rangeClosed(0, 200).boxed().toList(), monitor.percents);
  }

  @ParameterizedTest
  @ValueSource(ints = {1, 2})
  void aSolvedRunCanBeCancelledMidway(int threads) {
    MultispectralImage[] images = TestImages.scene(6, 6, 2, 1, 2);
    RecordingMonitor monitor = new RecordingMonitor(percent -> percent < 30);
    SuperResolution resolver = resolver(true, monitor);
    resolver.num_threads = threads;
    resolver.block_size_hint = 3;
    SuperResolutionException e =
        assertThrows(SuperResolutionException.class, () -> resolver.resolve(images[0], images[1]));
    assertEquals("cancelled", e.getMessage());
    assertEquals(30, monitor.percents.get(monitor.percents.size() - 1));
    assertSame(Thread.currentThread(), monitor.threads.get(monitor.threads.size() - 1));

    SuperResolution quiet = resolver(false, new RecordingMonitor(percent -> percent < 30));
    quiet.num_threads = threads;
    quiet.block_size_hint = 3;
    assertNull(quiet.resolve(images[0], images[1]));
  }

  /**
   * Two blocks on four threads: the calling thread, the one that reports, has
   * no block of its own once it is done with one. A stop answer there ends the
   * run as surely as anywhere else; several runs meet it in both places.
   */
  @ParameterizedTest
  @ValueSource(booleans = {true, false})
  void aStopWhileTheCallingThreadHasNoBlockEndsTheRun(boolean throwException) {
    MultispectralImage[] images = TestImages.scene(12, 12, 2, 1, 2);
    for (int run = 0; run < 5; ++run) {
      RecordingMonitor monitor = new RecordingMonitor(percent -> percent < 60);
      SuperResolution resolver = resolver(throwException, monitor);
      resolver.num_threads = 4;
      resolver.nbx = 2;
      resolver.nby = 1;
      if (throwException) {
        SuperResolutionException e =
            assertThrows(SuperResolutionException.class, () -> resolver.resolve(images[0], images[1]));
        assertEquals("cancelled", e.getMessage());
      } else {
        assertNull(resolver.resolve(images[0], images[1]));
      }
      assertEquals(60, monitor.percents.get(monitor.percents.size() - 1), "run " + run);
      assertTrue(monitor.threads.stream().allMatch(t -> t == Thread.currentThread()), "threads");
    }
  }
}
