/*
 * LhaGen: writes LHA archives for the tests, using Debian's libjlha-java as an
 * encoder that owes nothing to our own code.
 *
 *   java -cp /usr/share/java/jlha.jar:CLASSDIR LhaGen OUT.lzh [OPTION | ENTRY]...
 *
 * Options change the settings for the entries that follow them, so one command
 * line can mix methods, levels and times:
 *   --method ID     method of the following file entries (default -lh5-)
 *   --level N       header level 0, 1, 2 or 3 (default 2)
 *   --time SECONDS  modification time in seconds since 1970-01-01 UTC
 *                   (default 1000000000, so that output is reproducible)
 *   --tz ID         time zone of the MS-DOS times of levels 0 and 1 (default:
 *                   the JVM's, which follows TZ like the process that runs us)
 *   --encoding CS   Java charset of the stored names, e.g. MS932 (default
 *                   ISO8859_1); applies to the whole archive, give it first
 * Entries, written in command-line order:
 *   --dir NAME      a directory entry (-lhd-); '/' separates folders
 *   NAME=PATH       a file entry NAME (with '/' for subfolders) holding the
 *                   bytes of the file PATH; the last '=' splits the two
 *
 * Exit status: 0 when the archive was written, 2 on a usage or input error.
 *
 * What the library does, found by trying it against lhasa 0.3.1:
 *   - -lh0- -lh1- -lh4- -lh5- -lh6- -lh7- -lzs- -lz5- encode data that lhasa
 *     extracts byte for byte, at header levels 0, 1 and 2.
 *   - -lh2- and -lh3- encode, but lhasa fails on both (exit 1, file missing),
 *     so they are no reference for those methods.
 *   - -lz4- and -lhd- copy the data unchanged; -lh8- and other ids are refused.
 *   - Levels 0 to 3 are written; level 0 headers carry the CRC but no OS id
 *     (tail length 22), levels 1 to 3 carry OS id 'J'.
 *   - Its own entry stream silently switches to -lh0- when the data does not
 *     shrink (empty, tiny or random data) and rewrites -lz4- as -lh0-. We
 *     compress here and hand over the finished data instead, so every entry
 *     gets exactly the method that was asked for.
 */
import java.io.ByteArrayOutputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Date;
import java.util.Properties;
import java.util.TimeZone;

import jp.gr.java_conf.dangan.util.lha.CRC16;
import jp.gr.java_conf.dangan.util.lha.CompressMethod;
import jp.gr.java_conf.dangan.util.lha.LhaHeader;
import jp.gr.java_conf.dangan.util.lha.LhaOutputStream;
import jp.gr.java_conf.dangan.util.lha.LhaProperty;

public class LhaGen {
    static final class UsageError extends Exception {
        UsageError(String message) { super(message); }
    }

    private String method = "-lh5-";
    private int level = 2;
    private long time = 1000000000L;

    public static void main(String[] args) {
        try {
            new LhaGen().run(args);
        } catch (UsageError e) {
            System.err.println("LhaGen: " + e.getMessage());
            System.err.println("usage: LhaGen OUT.lzh [--method ID] [--level N] [--time SECONDS]"
                    + " [--tz ID] [--encoding CS] [--dir NAME | NAME=PATH]...");
            System.exit(2);
        } catch (Exception e) {
            System.err.println("LhaGen: " + e);
            System.exit(2);
        }
    }

    private void run(String[] args) throws Exception {
        if (args.length < 1 || args[0].startsWith("--")) throw new UsageError("missing output file");
        Properties props = LhaProperty.getProperties();

        // The encoding is read when the stream is made, so look for it first.
        for (int i = 1; i + 1 < args.length; i++) {
            if (args[i].equals("--encoding")) props.setProperty("lha.encoding", args[++i]);
        }

        try (FileOutputStream file = new FileOutputStream(args[0])) {
            LhaOutputStream out = new LhaOutputStream(file, props);
            for (int i = 1; i < args.length; i++) {
                String arg = args[i];
                if (arg.startsWith("--")) {
                    if (i + 1 >= args.length) throw new UsageError(arg + " needs a value");
                    String value = args[++i];
                    switch (arg) {
                        case "--method": method = value; break;
                        case "--level": level = parseInt(arg, value); break;
                        case "--time": time = parseLong(arg, value); break;
                        case "--tz": TimeZone.setDefault(TimeZone.getTimeZone(value)); break;
                        case "--encoding": break;
                        case "--dir": putDirectory(out, value); break;
                        default: throw new UsageError("unknown option " + arg);
                    }
                } else {
                    int eq = arg.lastIndexOf('=');
                    if (eq <= 0) throw new UsageError("entry must be NAME=PATH: " + arg);
                    putFile(out, props, arg.substring(0, eq), Files.readAllBytes(Paths.get(arg.substring(eq + 1))));
                }
            }
            out.close();
        }
    }

    private LhaHeader newHeader(String name, String id) {
        LhaHeader header = new LhaHeader(name, new Date(time * 1000L));
        header.setCompressMethod(id);
        header.setHeaderLevel(level);
        return header;
    }

    private void putDirectory(LhaOutputStream out, String name) throws IOException {
        LhaHeader header = newHeader(name.endsWith("/") ? name : name + "/", "-lhd-");
        out.putNextEntry(header);
        out.closeEntry();
    }

    private void putFile(LhaOutputStream out, Properties props, String name, byte[] data)
            throws IOException, UsageError {
        ByteArrayOutputStream packed = new ByteArrayOutputStream();
        OutputStream encoder;
        try {
            encoder = CompressMethod.connectEncoder(packed, method, props);
        } catch (RuntimeException e) {
            throw new UsageError("the library has no encoder for " + method);
        }
        if (encoder == null) throw new UsageError("the library has no encoder for " + method);
        encoder.write(data);
        encoder.close();

        CRC16 crc = new CRC16();
        crc.update(data);
        LhaHeader header = newHeader(name, method);
        header.setOriginalSize(data.length);
        header.setCompressedSize(packed.size());
        header.setCRC((int) crc.getValue());
        out.putNextEntryAlreadyCompressed(header);
        packed.writeTo(out);
        out.closeEntry();
    }

    private static int parseInt(String option, String value) throws UsageError {
        try {
            return Integer.parseInt(value);
        } catch (NumberFormatException e) {
            throw new UsageError(option + " needs a number: " + value);
        }
    }

    private static long parseLong(String option, String value) throws UsageError {
        try {
            return Long.parseLong(value);
        } catch (NumberFormatException e) {
            throw new UsageError(option + " needs a number: " + value);
        }
    }
}
