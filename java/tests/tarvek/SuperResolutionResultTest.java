package tarvek;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/** What resolve gives back when it succeeds. */
class SuperResolutionResultTest {
  static List<ReferenceCase> referenceCases() {
    return ReferenceCase.all();
  }

  /** Same code, same input, single-threaded solves: only rounding may differ. */
  private static void assertSameResult(double[] expected, double[] actual) {
    assertEquals(expected.length, actual.length);
    for (int i = 0; i < expected.length; i++) {
      assertEquals(expected[i], actual[i], 1e-12 * Math.abs(expected[i]), "value " + i);
    }
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("referenceCases")
  void resolveGivesTheNativeResultAndAveragesBack(ReferenceCase reference) {
    MultispectralImage result = reference.resolver().resolve(reference.low, reference.high);
    TestImages.assertSize(reference.high.width, reference.high.height,
        reference.low.number_of_bands, result);
    assertSameResult(reference.expected, TestImages.values(result));
    TestImages.assertAveragesBack(reference.low, result);
  }

  @Test
  void threeLowBandsWithAOneBandGuide() {
    MultispectralImage[] images = TestImages.scene(5, 4, 2, 3, 1);
    MultispectralImage result = new SuperResolution().resolve(images[0], images[1]);
    TestImages.assertSize(10, 8, 3, result);
    TestImages.assertAveragesBack(images[0], result);
  }

  @Test
  void aConstantImageGivesThatValueEverywhere() {
    MultispectralImage result = new SuperResolution().resolve(
        TestImages.filled(4, 3, 3, 7.5), TestImages.filled(12, 9, 2, 7.5));
    TestImages.assertSize(12, 9, 3, result);
    double[] values = TestImages.values(result);
    assertTrue(Arrays.stream(values).allMatch(v -> v == 7.5));
  }

  @Test
  void twoThreadsAtOnceGetWhatTheyGetOneAfterTheOther() throws Exception {
    List<ReferenceCase> cases = referenceCases();
    double[][] sequential = new double[cases.size()][];
    for (int i = 0; i < cases.size(); i++) {
      ReferenceCase c = cases.get(i);
      sequential[i] = TestImages.values(c.resolver().resolve(c.low, c.high));
    }

    CyclicBarrier start = new CyclicBarrier(cases.size());
    ExecutorService pool = Executors.newFixedThreadPool(cases.size());
    try {
      List<Future<double[]>> concurrent = cases.stream().map(c -> pool.submit(() -> {
        SuperResolution resolver = c.resolver();
        start.await();
        return TestImages.values(resolver.resolve(c.low, c.high));
      })).toList();
      for (int i = 0; i < cases.size(); i++) {
        assertArrayEquals(sequential[i], concurrent.get(i).get(), cases.get(i).name);
      }
    } finally {
      pool.shutdownNow();
    }
  }
}
