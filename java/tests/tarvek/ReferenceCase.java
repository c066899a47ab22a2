package tarvek;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.DoubleBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Stream;

/**
 * An input pair, its options and the result that super_resolve gave for them
 * natively, as the reference writer left them in the directory named by the
 * system property tarvek.reference.dir.
 */
final class ReferenceCase {
  final String name;
  final MultispectralImage low;
  final MultispectralImage high;
  final double[] expected;
  private final int numThreads;
  private final int maxIterations;
  private final int blockSizeHint;
  private final int nbx;
  private final int nby;
  private final double tolerance;

  private ReferenceCase(String name, ByteBuffer in) {
    this.name = name;
    low = new MultispectralImage(in.getInt(), in.getInt(), in.getInt());
    high = new MultispectralImage(in.getInt(), in.getInt(), in.getInt());
    numThreads = in.getInt();
    maxIterations = in.getInt();
    blockSizeHint = in.getInt();
    nbx = in.getInt();
    nby = in.getInt();
    tolerance = in.getDouble();
    DoubleBuffer values = in.asDoubleBuffer();
    low.data.put(values.slice().limit(low.data.capacity()));
    values.position(values.position() + low.data.capacity());
    high.data.put(values.slice().limit(high.data.capacity()));
    values.position(values.position() + high.data.capacity());
    expected = new double[high.width * high.height * low.number_of_bands];
    values.get(expected);
    if (values.hasRemaining()) throw new IllegalStateException(name + ": trailing data");
  }

  static List<ReferenceCase> all() {
    Path directory = Path.of(System.getProperty("tarvek.reference.dir"));
    try (Stream<Path> files = Files.list(directory)) {
      return files.filter(f -> f.toString().endsWith(".bin")).sorted().map(ReferenceCase::read).toList();
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  private static ReferenceCase read(Path file) {
    try {
      ByteBuffer in = ByteBuffer.wrap(Files.readAllBytes(file)).order(ByteOrder.nativeOrder());
      return new ReferenceCase(file.getFileName().toString().replace(".bin", ""), in);
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  /** A resolver with the options the native result was computed with. */
  SuperResolution resolver() {
    SuperResolution resolver = new SuperResolution();
    resolver.num_threads = numThreads;
    resolver.max_iterations = maxIterations;
    resolver.block_size_hint = blockSizeHint;
    resolver.nbx = nbx;
    resolver.nby = nby;
    resolver.tolerance = tolerance;
    return resolver;
  }

  @Override
  public String toString() {
    return name;
  }
}
