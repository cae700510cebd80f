/*
 * JlhaBench: compresses every file listed on standard input with Debian's
 * libjlha-java, each file as one independent entry, on THREADS threads, and
 * prints the total compressed size and the wall time. Only the compressed
 * bytes are counted (no headers), as encode_bench does for our encoder;
 * archived counts each file's stream or, where that is no smaller, the file
 * itself, as an archive would store it.
 *
 *   find DIR -type f | sort | java -cp /usr/share/java/jlha.jar:CLASSDIR JlhaBench METHOD THREADS
 */
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Properties;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicLong;

import jp.gr.java_conf.dangan.util.lha.CompressMethod;
import jp.gr.java_conf.dangan.util.lha.LhaProperty;

public class JlhaBench {
    static final class CountingStream extends OutputStream {
        long count;
        @Override public void write(int b) { count++; }
        @Override public void write(byte[] b, int off, int len) { count += len; }
    }

    public static void main(String[] args) throws Exception {
        String method = args[0];
        int threads = Integer.parseInt(args[1]);
        List<String> files = new ArrayList<>();
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
        for (String line; (line = in.readLine()) != null; ) if (!line.isEmpty()) files.add(line);

        Properties props = LhaProperty.getProperties();
        AtomicInteger next = new AtomicInteger();
        AtomicLong inBytes = new AtomicLong(), outBytes = new AtomicLong(), archived = new AtomicLong();
        long start = System.nanoTime();
        Thread[] workers = new Thread[threads];
        for (int t = 0; t < threads; t++) {
            workers[t] = new Thread(() -> {
                try {
                    for (int i; (i = next.getAndIncrement()) < files.size(); ) {
                        byte[] data = Files.readAllBytes(Paths.get(files.get(i)));
                        CountingStream counter = new CountingStream();
                        OutputStream encoder = CompressMethod.connectEncoder(counter, method, props);
                        encoder.write(data);
                        encoder.close();
                        inBytes.addAndGet(data.length);
                        outBytes.addAndGet(counter.count);
                        archived.addAndGet(Math.min(counter.count, data.length));
                    }
                } catch (Exception e) {
                    throw new RuntimeException(e);
                }
            });
            workers[t].start();
        }
        for (Thread w : workers) w.join();
        double seconds = (System.nanoTime() - start) / 1e9;
        System.out.printf("jlha %s files=%d input=%d output=%d archived=%d seconds=%.3f%n",
                method, files.size(), inBytes.get(), outBytes.get(), archived.get(), seconds);
    }
}
