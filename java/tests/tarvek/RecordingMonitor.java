package tarvek;

import java.util.ArrayList;
import java.util.List;
import java.util.function.IntPredicate;

/** A progress monitor that records its reports and answers by a rule on the percentage. */
final class RecordingMonitor implements ProgressMonitor {
  final List<Integer> percents = new ArrayList<>();
  final List<Double> seconds = new ArrayList<>();
  final List<Thread> threads = new ArrayList<>();
  private final IntPredicate answer;

  RecordingMonitor(IntPredicate answer) {
    this.answer = answer;
  }

  static RecordingMonitor alwaysTrue() {
    return new RecordingMonitor(percent -> true);
  }

  @Override
  public boolean progress(int percent, double seconds) {
    percents.add(percent);
    this.seconds.add(seconds);
    threads.add(Thread.currentThread());
    return answer.test(percent);
  }
}
