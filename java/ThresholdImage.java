import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;

/** Thresholds image files: see {@link #USAGE}. */
public final class ThresholdImage {
    static final String USAGE = String.join("\n",
            "usage: ThresholdImage [--range START END] [--compare FILE] INPUT OUTPUT",
            "       ThresholdImage --out-dir DIR [options] [INPUT...]",
            "       ThresholdImage --merge LIST OUT",
            "       ThresholdImage                  (thresholds the bundled sample image)",
            "",
            "Reads INPUT (PNG, JPEG, BMP, GIF, TIFF), builds its co-occurrence matrix (each",
            "pixel with its right and its lower neighbour), chooses the threshold level N in",
            "START..END (default 0..255) and writes OUTPUT, a two-level PNG: levels above N",
            "white, the others black. Gray images keep their levels (16-bit ones are scaled",
            "to 8 bits); colour becomes gray by the ITU-R BT.601 weights",
            "0.299 R + 0.587 G + 0.114 B, rounded.",
            "",
            "  --range START END  candidate levels, 0 <= START <= END <= 255",
            "  --compare FILE     also write the input and the result side by side",
            "  --max-pixels N     refuse images of more pixels (default: 100 million, less",
            "                     with a small heap)",
            "",
            "Batch (--out-dir): every INPUT into DIR/NAME.png, without the per-level",
            "progress text; a line per finished file on standard output.",
            "  --out-dir DIR      where the results go",
            "  --list FILE        also the inputs listed in FILE, one per line (- for stdin)",
            "  --shard K/N        only inputs K, K+N, K+2N, ... of the whole list (0 <= K < N)",
            "  --results FILE     append 'input<TAB>level<TAB>output<TAB>ms' as each file ends",
            "  --resume           skip inputs whose output exists and whose line is in --results",
            "  --threads N        images thresholded at once, 1.." + Batch.MAX_THREADS
                    + " (default: the number of processors)",
            "",
            "--merge LIST OUT: the results of a batch split into shards (OUT/results-K.tsv)",
            "merged into OUT/results.tsv in LIST's order; the inputs not done are listed,",
            "and the exit status is then 1.");

    private ThresholdImage() {}

    /** What the command line asks for. */
    enum Mode { HELP, SAMPLE, SINGLE, BATCH, MERGE }

    /** The command line, checked. */
    record Options(Mode mode, int start, int end, Path compare, long maxPixels, Batch.Settings batch,
            List<String> operands) {}

    public static void main(String[] args) {
        Cli.main("ThresholdImage", () -> run(args));
    }

    /** Runs the command; returns the exit status (0 all done, 1 some batch inputs failed). */
    static int run(String[] args) throws Cli.Failure {
        Options o = parse(args);
        return switch (o.mode()) {
            case HELP -> {
                System.out.println(USAGE);
                yield 0;
            }
            case SAMPLE -> sample();
            case MERGE -> Batch.merge(o.operands().get(0), Cli.path(o.operands().get(1)));
            case BATCH -> Batch.run(o.batch(), o.operands(), o.start(), o.end(), o.maxPixels());
            case SINGLE -> {
                Path input = Cli.path(o.operands().get(0));
                Path output = Cli.outputPath(o.operands().get(1));
                refuseOverwriting(input, output, o.compare());
                // Every output's folder and kind checked before any work.
                ImageFiles.target(output);
                if (o.compare() != null) {
                    ImageFiles.target(o.compare());
                }
                ImageFiles.protectInputs(Set.of(ImageFiles.fileKey(input)));
                int level = ImageFiles.thresholdFile(input, o.maxPixels(), o.start(), o.end(), true,
                        output, o.compare());
                System.out.print("\r" + input + ": threshold " + level + "\n");
                yield 0;
            }
        };
    }

    static Options parse(String[] args) throws Cli.Failure {
        if (args.length == 1 && (args[0].equals("-h") || args[0].equals("--help"))) {
            return new Options(Mode.HELP, 0, 255, null, 0, null, List.of());
        }
        if (args.length > 0 && args[0].equals("--merge")) {
            if (args.length != 3) {
                throw Cli.usage("--merge takes LIST and OUT");
            }
            return new Options(Mode.MERGE, 0, 255, null, 0, null, List.of(args[1], args[2]));
        }
        int start = 0;
        int end = 255;
        Path compare = null;
        Long maxPixels = null;
        Path outDir = null;
        String list = null;
        int shard = 0;
        int shards = 1;
        Path results = null;
        boolean resume = false;
        Integer threads = null;
        List<String> operands = new ArrayList<>();
        for (int i = 0; i < args.length; i++) {
            String arg = args[i];
            switch (arg) {
                case "--range" -> {
                    start = Cli.integer(value(args, ++i, arg), "START", 0, 255);
                    end = Cli.integer(value(args, ++i, arg), "END", 0, 255);
                    if (start > end) {
                        throw Cli.usage("bad range " + start + ".." + end + ": START is above END");
                    }
                }
                case "--compare" -> compare = Cli.outputPath(value(args, ++i, arg));
                case "--max-pixels" -> maxPixels = (long) Cli.integer(value(args, ++i, arg), arg, 1,
                        Integer.MAX_VALUE);
                case "--out-dir" -> outDir = Cli.path(value(args, ++i, arg));
                case "--list" -> list = value(args, ++i, arg);
                case "--shard" -> {
                    String text = value(args, ++i, arg);
                    String[] kn = text.split("/", -1);
                    try {
                        shard = Integer.parseInt(kn[0]);
                        shards = kn.length == 2 ? Integer.parseInt(kn[1]) : -1;
                    } catch (NumberFormatException e) {
                        shards = -1;
                    }
                    if (shards < 1 || shard < 0 || shard >= shards) {
                        throw Cli.usage("--shard takes K/N with 0 <= K < N, not '" + text + "'");
                    }
                }
                case "--results" -> results = Cli.outputPath(value(args, ++i, arg));
                case "--resume" -> resume = true;
                case "--threads" -> threads = Cli.integer(value(args, ++i, arg), arg, 1, Batch.MAX_THREADS);
                default -> {
                    if (arg.startsWith("-") && arg.length() > 1) {
                        throw Cli.usage("unknown option " + arg);
                    }
                    operands.add(arg);
                }
            }
        }
        // Every processor by default: images are independent, and the scan runs on its caller's thread.
        int pool = threads != null ? threads
                : Math.min(Batch.MAX_THREADS, Runtime.getRuntime().availableProcessors());
        long limit = maxPixels != null ? maxPixels : ImageFiles.defaultMaxPixels(pool);
        if (outDir == null) {
            for (String[] batchOnly : new String[][] {{"--threads", threads == null ? null : ""},
                    {"--list", list}, {"--shard", shards == 1 ? null : ""},
                    {"--results", results == null ? null : ""}, {"--resume", resume ? "" : null}}) {
                if (batchOnly[1] != null) {
                    throw Cli.usage(batchOnly[0] + " goes with --out-dir");
                }
            }
            if (args.length == 0) {
                return new Options(Mode.SAMPLE, start, end, null, limit, null, operands);
            }
            if (operands.size() != 2) {
                throw Cli.usage("expected INPUT and OUTPUT, got " + operands.size() + " operand"
                        + (operands.size() == 1 ? "" : "s"));
            }
            return new Options(Mode.SINGLE, start, end, compare, limit, null, operands);
        }
        if (compare != null) {
            throw Cli.usage("--compare takes one INPUT, not --out-dir");
        }
        if (resume && results == null) {
            throw Cli.usage("--resume needs --results");
        }
        if (operands.isEmpty() && list == null) {
            throw Cli.usage("--out-dir needs INPUT files or --list");
        }
        return new Options(Mode.BATCH, start, end, null, limit,
                new Batch.Settings(outDir, list, shard, shards, results, resume, pool), operands);
    }

    private static String value(String[] args, int i, String option) throws Cli.Failure {
        if (i >= args.length) {
            throw Cli.usage(option + " needs a value");
        }
        return args[i];
    }

    /** Refuses, before anything is written, an output that would replace an input or another output. */
    static void refuseOverwriting(Path input, Path output, Path compare) throws Cli.Failure {
        if (ImageFiles.sameFile(input, output)) {
            throw new Cli.Failure(output + ": is the input; refusing to overwrite it");
        }
        if (compare != null && ImageFiles.sameFile(input, compare)) {
            throw new Cli.Failure(compare + ": is the input; refusing to overwrite it");
        }
        if (compare != null && ImageFiles.sameFile(output, compare)) {
            throw new Cli.Failure(compare + ": is also OUTPUT");
        }
    }

    /** The bundled sample: copied into ./pellwick-sample/ and thresholded there. */
    static int sample() throws Cli.Failure {
        Path dir = Path.of("pellwick-sample");
        Path input = dir.resolve("sample.png");
        try (InputStream in = ThresholdImage.class.getResourceAsStream("/pellwick/sample.png")) {
            if (in == null) {
                throw new Cli.Failure("the sample image is missing from the jar");
            }
            byte[] png = in.readAllBytes();
            Files.createDirectories(dir);
            ImageFiles.writeBytes(png, input);
        } catch (IOException e) {
            throw new Cli.Failure(dir + ": cannot be created (" + Cli.reason(e) + ")");
        }
        Path output = dir.resolve("sample-threshold.png");
        Path compare = dir.resolve("sample-compare.png");
        int level = ImageFiles.thresholdFile(input, ImageFiles.defaultMaxPixels(1), 0, 255, true, output,
                compare);
        System.out.print("\rsample.png: threshold " + level + "\n");
        System.out.println("wrote " + input + " (input), " + output + " (result) and " + compare
                + " (side by side)");
        return 0;
    }
}
