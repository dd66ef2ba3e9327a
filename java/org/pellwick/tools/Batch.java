package org.pellwick.tools;

import java.io.BufferedWriter;
import java.io.BufferedInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;
import java.io.RandomAccessFile;
import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.atomic.AtomicInteger;
import org.pellwick.NativeLibrary;

/**
 * ThresholdImage's batch mode: many inputs into one directory, quietly, with
 * a line per finished file, a results file that survives a killed process,
 * and shards that split one list between independent processes.
 */
final class Batch {
    static final int MAX_THREADS = 64;

    /** The batch options of the command line. */
    record Settings(Path outDir, String list, int shard, int shards, Path results, boolean resume,
            int threads, boolean json, Path keepTree, Path plotDir, String format, String suffix) {}

    /** One input of this shard: where it goes (and its plot, or null), or why it cannot be done. */
    private record Job(String input, Path path, Path output, Path plot, String refusal) {}

    /**
     * An input, the folder whose tree its output repeats (a walked folder's,
     * or --keep-tree's), and whether its name was decoded strictly (a list's
     * line, a walked file), so that a U+FFFD in it is the name's own.
     */
    private record Input(String name, Path root, boolean exact) {}

    /** The extensions of the files a folder is walked for. */
    private static final Set<String> IMAGES = Set.of("png", "jpg", "jpeg", "tif", "tiff", "bmp", "gif");

    private Batch() {}

    static int run(Settings s, List<String> operands, ThresholdImage.Options o) throws Cli.Failure {
        NativeLibrary.load();  // a library that cannot load is one error, not one per input
        Path root = s.keepTree() == null ? null : s.keepTree().toAbsolutePath().normalize();
        List<Input> inputs = new ArrayList<>();
        for (String operand : operands) {
            Path folder = operand.indexOf('\uFFFD') < 0 ? pathOrNull(operand) : null;
            if (folder != null && Files.isDirectory(folder)) {
                inputs.addAll(walk(operand, folder));
            } else {
                inputs.add(new Input(operand, root, false));
            }
        }
        if (s.list() != null) {
            for (String line : readList(s.list())) {
                inputs.add(new Input(line, root, true));
            }
        }
        Plan plan = plan(inputs, s);
        List<Job> jobs = plan.jobs();
        try {
            Files.createDirectories(s.outDir());
        } catch (IOException e) {
            throw new Cli.Failure(s.outDir() + ": cannot be created ("
                    + Cli.reason(e) + ")");
        }
        Set<String> done = s.resume() ? finished(s.results(), s.outDir()) : Set.of();
        List<Job> todo = new ArrayList<>();
        for (Job job : jobs) {
            if (!(job.output() != null && done.contains(job.input()) && Files.exists(job.output()))) {
                todo.add(job);
            }
        }
        try (Report report = new Report(s.results(), todo.size(), jobs.size() - todo.size(), s.json())) {
            AtomicInteger next = new AtomicInteger();
            List<Callable<Void>> workers = new ArrayList<>();
            for (int w = 0; w < Math.min(s.threads(), Math.max(1, todo.size())); w++) {
                workers.add(() -> {
                    for (int i = next.getAndIncrement(); i < todo.size(); i = next.getAndIncrement()) {
                        threshold(todo.get(i), o, plan.writes(), report);
                    }
                    return null;
                });
            }
            ExecutorService pool = Executors.newFixedThreadPool(workers.size());
            try {
                pool.invokeAll(workers);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                throw new Cli.Failure("interrupted");
            } finally {
                pool.shutdownNow();
            }
            return report.incomplete() || (o.strict() && report.notFound()) ? 1 : 0;
        }
    }

    private static Path pathOrNull(String name) {
        try {
            return Path.of(name);
        } catch (InvalidPathException e) {
            return null;
        }
    }

    /**
     * The images in a folder and below, in the order of their paths: files
     * with an image's extension, hidden files and folders skipped, and links
     * followed only where they stay inside the folder.
     */
    private static List<Input> walk(String operand, Path folder) throws Cli.Failure {
        Path root = folder.toAbsolutePath().normalize();
        List<Path> found = new ArrayList<>();
        try {
            Path real = root.toRealPath();
            Files.walkFileTree(root, new SimpleFileVisitor<Path>() {
                @Override
                public FileVisitResult preVisitDirectory(Path dir,
                        BasicFileAttributes a) {
                    return !dir.equals(root) && hidden(dir) ? FileVisitResult.SKIP_SUBTREE
                            : FileVisitResult.CONTINUE;
                }

                @Override
                public FileVisitResult visitFile(Path file, BasicFileAttributes a) {
                    String name = file.getFileName().toString();
                    int dot = name.lastIndexOf('.');
                    if (hidden(file) || dot <= 0 || !IMAGES.contains(name.substring(dot + 1).toLowerCase(Locale.ROOT))) {
                        return FileVisitResult.CONTINUE;
                    }
                    try {
                        if (!a.isSymbolicLink() || file.toRealPath().startsWith(real)) {
                            found.add(file);
                        }
                    } catch (IOException e) {
                        // A broken link: not an image of this folder.
                    }
                    return FileVisitResult.CONTINUE;
                }

                @Override
                public FileVisitResult visitFileFailed(Path file, IOException e) {
                    return FileVisitResult.CONTINUE;
                }
            });
        } catch (IOException e) {
            throw new Cli.Failure(operand + ": cannot be read (" + Cli.reason(e) + ")");
        }
        found.sort(null);
        List<Input> inputs = new ArrayList<>();
        Path given = Path.of(operand);
        for (Path file : found) {
            inputs.add(new Input(given.resolve(root.relativize(file)).toString(), root, false));
        }
        return inputs;
    }

    private static boolean hidden(Path file) {
        return file.getFileName() != null && file.getFileName().toString().startsWith(".");
    }

    /**
     * Each input's output, decided over the whole list so that every shard
     * agrees. Files are told apart by what they are, not by their names, so
     * that links and folders reached through links count: two inputs with
     * one output, an output that is an input, and a results file that is an
     * input, an output or the list are refused before anything is done.
     * Returns this shard's jobs.
     */
    /** The jobs, and the writer that knows their inputs. */
    private record Plan(List<Job> jobs, SafeWrites writes) {}

    private static Plan plan(List<Input> inputs, Settings s) throws Cli.Failure {
        Map<Object, String> writers = new HashMap<>();
        Map<Object, Object> writersInput = new HashMap<>();  // an output's key: its input's key
        Map<Object, String> read = new HashMap<>();
        Map<Object, String> plots = new HashMap<>();
        List<Job> jobs = new ArrayList<>();
        Path outDir = s.outDir().toAbsolutePath().normalize();
        Path plotDir = s.plotDir() == null ? null : s.plotDir().toAbsolutePath().normalize();
        // The outputs' folder with its links resolved, once: a look per output
        // then suffices, for lists of millions.
        Path realOutDir = SafeWrites.resolved(outDir);
        for (int i = 0; i < inputs.size(); i++) {
            String input = inputs.get(i).name();
            Path root = inputs.get(i).root();
            Path path = null;
            Path output = null;
            Path plot = null;
            String refusal = null;
            try {
                path = Cli.path(input, inputs.get(i).exact());
            } catch (Cli.Failure unusable) {
                refusal = unusable.getMessage();
            }
            Path name = path == null ? null : path.getFileName();
            Path absolute = path == null ? null : path.toAbsolutePath().normalize();
            if (path == null) {
                // Refused above: one failed input.
            } else if (input.chars().anyMatch(c -> c == '\t' || c == '\n' || c == '\r')) {
                refusal = input.replaceAll("[\t\n\r]", "?") + ": the name holds a tab or a line"
                        + " break, which the results table cannot record; rename it";
            } else if (name == null || input.endsWith("/")) {
                refusal = input + ": not a file name";
            } else if (root != null && !absolute.startsWith(root)) {
                refusal = input + ": is not under --keep-tree " + s.keepTree();
            } else {
                String stem = name.toString().replaceFirst("\\.[^.]*$", "") + s.suffix();
                // Under --keep-tree, the input's folders below ROOT repeated under DIR:
                // none for an input that is ROOT itself or lies right in it.
                Path below = root == null ? null : root.relativize(absolute).getParent();
                output = (below == null ? outDir : outDir.resolve(below)).resolve(stem + "." + s.format());
                plot = plotDir == null ? null : (below == null ? plotDir : plotDir.resolve(below)).resolve(stem + ".svg");
                if (!output.normalize().startsWith(outDir) || (plot != null && !plot.normalize().startsWith(plotDir))) {
                    refusal = input + ": its output would fall outside --out-dir";
                    output = null;
                    plot = null;
                } else {
                    Object inputKey = SafeWrites.fileKey(path);
                    read.putIfAbsent(inputKey, input);
                    Object outputKey = root == null ? SafeWrites.fileKey(realOutDir, output.getFileName().toString())
                            : SafeWrites.fileKey(output);
                    String other = writers.putIfAbsent(outputKey, input);
                    if (other != null && (input.equals(other) || inputKey.equals(writersInput.get(outputKey)))) {
                        continue;  // one file listed twice, under one name or two: done once
                    }
                    if (other != null) {
                        throw new Cli.Failure(other + " and " + input + " would both write "
                                + output + "; rename one of them");
                    }
                    writersInput.put(outputKey, inputKey);
                    if (plot != null) {
                        plots.put(SafeWrites.fileKey(plot), input);
                    }
                }
            }
            if (i % s.shards() == s.shard()) {
                jobs.add(new Job(input, path, output, plot, refusal));
            }
        }
        for (Map.Entry<Object, String> w : writers.entrySet()) {
            String input = read.get(w.getKey());
            if (input != null) {
                throw new Cli.Failure(input + ": is an input, and " + w.getValue()
                        + " would overwrite it; choose another --out-dir");
            }
        }
        Object list = s.list() != null && !s.list().equals("-") ? SafeWrites.fileKey(Cli.path(s.list())) : null;
        Object results = s.results() != null ? SafeWrites.fileKey(s.results()) : null;
        for (Map.Entry<Object, String> p : plots.entrySet()) {
            String clash = read.containsKey(p.getKey()) ? "the input " + read.get(p.getKey())
                    : writers.containsKey(p.getKey()) ? "the output of " + writers.get(p.getKey())
                    : p.getKey().equals(results) ? "the --results file"
                    : p.getKey().equals(list) ? "the --list file" : null;
            if (clash != null) {
                throw new Cli.Failure("--plot-dir: the plot of " + p.getValue() + " would overwrite " + clash
                        + "; choose another --plot-dir");
            }
        }
        if (results != null) {
            String clash = read.containsKey(results) ? "is the input " + read.get(results)
                    : writers.containsKey(results) ? "is the output of " + writers.get(results)
                    : results.equals(list) ? "is the --list file" : null;
            if (clash != null) {
                throw new Cli.Failure(s.results() + ": " + clash
                        + "; --results needs a file of its own");
            }
            Provenance.checkResultsFile(s.results());
        }
        return new Plan(jobs, new SafeWrites(read.keySet()));
    }

    private static void threshold(Job job, ThresholdImage.Options o, SafeWrites writes, Report report) {
        try {
            if (job.refusal() != null) {
                throw new Cli.Failure(job.refusal());
            }
            long begin = System.nanoTime();
            Path plot = job.plot();
            for (Path file : plot == null ? List.of(job.output()) : List.of(job.output(), plot)) {
                try {
                    Files.createDirectories(file.getParent());
                } catch (IOException e) {
                    throw new Cli.Failure(file.getParent() + ": cannot be created (" + Cli.reason(e) + ")");
                }
            }
            ImageFiles.Decoded decoded = ImageFiles.load(job.path(), o.maxPixels(), o.settings().gray());
            Pipeline.Result result = Pipeline.run(job.input(), decoded, o.settings());
            OutputFormats.format(job.output(), decoded.pageCount());
            List<SafeWrites.Pending> files = new ArrayList<>(List.of(SafeWrites.Pending.of(
                    new OutputFormats.Output(result.masks(), job.output(), result.resolution()))));
            if (plot != null) {
                files.add(ScorePlot.file(ScorePlot.Data.of(result, result.outcomes(job.input(),
                        job.output().toString(), 0).get(0)), plot));
            }
            writes.writeAll(files, o.force(), null);
            double ms = (System.nanoTime() - begin) / 1e6;
            report.done(result.outcomes(job.input(), job.output().toString(), ms));
            if (o.verbose()) {
                synchronized (report) {
                    ThresholdImage.verbose(job.input(), result, ms);
                }
            }
            ImageFiles.recycle(decoded);
        } catch (Cli.Failure e) {
            report.failed(job.input(), e.getMessage());
        } catch (OutOfMemoryError e) {
            report.failed(job.input(), job.input() + ": not enough memory (give Java more with"
                    + " -Xmx, lower --max-pixels or --threads)");
        } catch (RuntimeException | LinkageError e) {
            report.failed(job.input(), job.input() + ": internal error: " + Cli.reason(e));
        }
    }

    /**
     * The inputs listed in a file (or standard input), one per line, read as
     * UTF-8; a line may end in CR LF; blank lines are skipped.
     */
    static List<String> readList(String list) throws Cli.Failure {
        byte[] bytes;
        try {
            bytes = list.equals("-") ? System.in.readAllBytes()
                    : Files.readAllBytes(Cli.path(list));
        } catch (IOException e) {
            throw new Cli.Failure(list + ": cannot be read (" + Cli.reason(e) + ")");
        }
        CharsetDecoder utf8 = StandardCharsets.UTF_8.newDecoder()
                .onMalformedInput(CodingErrorAction.REPORT)
                .onUnmappableCharacter(CodingErrorAction.REPORT);
        List<String> inputs = new ArrayList<>();
        int number = 0;
        for (int begin = 0; begin < bytes.length; ) {
            int end = begin;
            while (end < bytes.length && bytes[end] != '\n') {
                end++;
            }
            number++;
            int length = end - begin - (end > begin && bytes[end - 1] == '\r' ? 1 : 0);
            String line;
            try {
                line = utf8.decode(ByteBuffer.wrap(bytes, begin, length)).toString();
            } catch (CharacterCodingException e) {
                throw new Cli.Failure(list + ":" + number + ": not valid UTF-8 (lists are"
                        + " read as UTF-8)");
            }
            if (!line.isBlank()) {
                inputs.add(line);
            }
            begin = end + 1;
        }
        return inputs;
    }

    /** The longest results row read: a longer line is no row of this tool's. */
    static final int LONGEST_ROW = 1 << 20;

    /**
     * The complete rows of a results file, in its order, whose outputs lie
     * in `outDir`; none if it does not exist. The file is read as bytes, a
     * line at a time: a line that is not UTF-8, too long, or not a valid row
     * (a level outside its range, an output elsewhere) is skipped and named
     * on standard error, and a last line without its line end (cut short by
     * a killed process or a full disk) is skipped quietly, so that its input
     * is done again.
     */
    static List<Outcome> rows(Path results, Path outDir) throws Cli.Failure {
        List<Outcome> rows = new ArrayList<>();
        if (!Files.exists(results)) {
            return rows;
        }
        Path dir = SafeWrites.resolved(outDir);
        CharsetDecoder utf8 = StandardCharsets.UTF_8.newDecoder()
                .onMalformedInput(CodingErrorAction.REPORT)
                .onUnmappableCharacter(CodingErrorAction.REPORT);
        try (InputStream in = new BufferedInputStream(Files.newInputStream(results), 1 << 16)) {
            ByteArrayOutputStream line = new ByteArrayOutputStream();
            boolean tooLong = false;
            int number = 0;
            for (int c = in.read(); c >= 0; c = in.read()) {
                if (c != '\n') {
                    if (line.size() < LONGEST_ROW) {
                        line.write(c);
                    } else {
                        tooLong = true;
                    }
                    continue;
                }
                number++;
                String why = null;
                Outcome row = null;
                if (tooLong) {
                    why = "longer than " + LONGEST_ROW + " bytes";
                } else {
                    try {
                        String text = utf8.decode(ByteBuffer.wrap(line.toByteArray())).toString();
                        row = Outcome.parse(text);
                        why = row == null ? (text.isBlank() ? null : "not a results row")
                                : !SafeWrites.resolved(Path.of(row.output())).startsWith(dir)
                                        ? "its output is not in " + outDir : null;
                    } catch (CharacterCodingException | InvalidPathException e) {
                        why = "not valid UTF-8";
                    }
                }
                if (why == null && row != null) {
                    rows.add(row);
                } else if (why != null) {
                    System.err.println(Cli.toolName() + ": " + results + ":" + number + ": " + why + "; skipped");
                }
                line.reset();
                tooLong = false;
            }
        } catch (IOException e) {
            throw new Cli.Failure(results + ": cannot be read (" + Cli.reason(e) + ")");
        }
        return rows;
    }

    /** The inputs that a results file records as done. */
    static Set<String> finished(Path results, Path outDir) throws Cli.Failure {
        Set<String> inputs = new HashSet<>();
        for (Outcome row : rows(results, outDir)) {
            inputs.add(row.input());
        }
        return inputs;
    }

    /**
     * The cluster's merge: the rows of each input of `list` (read as a batch
     * reads it; a row per page of a multi-page TIFF), in its order, from the
     * tasks' OUT/results-K.tsv, for each input whose rows are complete and
     * whose output exists, in this version's columns; written to
     * OUT/results.tsv through a temporary file, when that is no file the
     * merge reads and holds no other data (see mergeWriter). The others are
     * listed on standard error. Returns 0 if every input is done, else 1.
     */
    static int merge(String list, Path out) throws Cli.Failure {
        List<String> inputs = readList(list);
        Map<String, TreeMap<Integer, Outcome>> rows = new HashMap<>();
        List<Path> results = new ArrayList<>();
        try (DirectoryStream<Path> files = Files.newDirectoryStream(out, "results-*.tsv")) {
            files.forEach(results::add);
        } catch (IOException e) {
            throw new Cli.Failure(out + ": cannot be read (" + Cli.reason(e) + ")");
        }
        results.sort(null);
        Path target = out.resolve("results.tsv");
        SafeWrites writes = mergeWriter(target, list, inputs, results);
        for (Path file : results) {
            for (Outcome row : rows(file, out)) {
                rows.computeIfAbsent(row.input(), k -> new TreeMap<>()).put(row.page(), row);
            }
        }
        StringBuilder merged = new StringBuilder();
        List<String> missing = new ArrayList<>();
        Set<String> seen = new HashSet<>();
        for (String input : inputs) {
            if (!seen.add(input)) {
                continue;
            }
            TreeMap<Integer, Outcome> pages = rows.get(input);
            if (pages != null && Files.exists(Path.of(pages.firstEntry().getValue().output()))) {
                pages.values().forEach(row -> merged.append(row.row()).append('\n'));
            } else {
                missing.add(input);
            }
        }
        writes.writeText(merged.toString(), target);
        if (!missing.isEmpty()) {
            System.err.println(Cli.toolName() + ": " + missing.size() + " input(s) not done:");
            missing.forEach(input -> System.err.println("  " + input));
            return 1;
        }
        System.out.println(Cli.toolName() + ": all " + seen.size() + " inputs done; results in " + target);
        return 0;
    }

    /**
     * The writer of the merge's OUT/results.tsv, once it is known that the
     * file may be replaced: it is none of the files the merge reads (LIST,
     * an input LIST names, a task's results file), links followed; and,
     * if it is there, a results file (empty, or rows of this tool's).
     */
    private static SafeWrites mergeWriter(Path target, String list, List<String> inputs, List<Path> results)
            throws Cli.Failure {
        Object key = SafeWrites.fileKey(target);
        Map<Object, String> read = new HashMap<>();
        for (String input : inputs) {
            try {
                read.putIfAbsent(SafeWrites.fileKey(Cli.path(input, true)), "the input " + input);
            } catch (Cli.Failure unusable) {
                // No file can have that name here.
            }
        }
        for (Path file : results) {
            read.put(SafeWrites.fileKey(file), file + ", which the merge reads");
        }
        if (!list.equals("-")) {
            read.put(SafeWrites.fileKey(Cli.path(list)), "the list " + list);
        }
        if (read.containsKey(key)) {
            throw new Cli.Failure(target + ": is " + read.get(key) + "; refusing to replace it"
                    + " (move " + target + " away)");
        }
        try {
            if (Files.isRegularFile(target) && !Provenance.resultsRows(target)) {
                throw new Cli.Failure(target + ": exists and is not a results file of this tool;"
                        + " refusing to replace it (move it away)");
            }
        } catch (IOException e) {
            throw new Cli.Failure(target + ": cannot be read to check what it is (" + Cli.reason(e) + ")");
        }
        return new SafeWrites(read.keySet());
    }

    /**
     * What the user sees: a table row per finished file on standard output, a
     * line per failure on standard error, the results file, and a progress
     * bar on standard error when that is a terminal.
     */
    private static final class Report implements AutoCloseable {
        private final BufferedWriter results;
        private final Path resultsPath;
        private final int total;
        private final int skipped;
        private final long begin = System.nanoTime();
        private final boolean terminal = Cli.stderrIsTerminal();
        private final boolean json;
        private final PrintStream out = System.out;
        private final PrintStream err = System.err;
        private int finished;
        private int failed;
        private boolean notFound;
        private boolean resultsLost;
        private long lastBar;

        Report(Path resultsPath, int total, int skipped, boolean json) throws Cli.Failure {
            this.resultsPath = resultsPath;
            this.json = json;
            this.total = total;
            this.skipped = skipped;
            try {
                results = resultsPath == null ? null : openForAppending(resultsPath);
            } catch (IOException e) {
                throw new Cli.Failure(resultsPath + ": cannot be written ("
                        + Cli.reason(e) + ")");
            }
            if (!json) {
                out.println(Outcome.tableHeading());
                out.flush();
            }
        }

        /** A finished input: its rows (one per page of a multi-page TIFF) in the results file and the table. */
        synchronized void done(List<Outcome> outcomes) {
            if (results != null && !resultsLost) {
                try {
                    StringBuilder rows = new StringBuilder();
                    outcomes.forEach(o -> rows.append(o.row()).append('\n'));
                    results.write(rows.toString());
                    results.flush();
                } catch (IOException e) {
                    // Said once; the images go on, and the batch ends with status 1.
                    resultsLost = true;
                    clearBar();
                    err.println(Cli.toolName() + ": " + resultsPath + ": cannot be written ("
                            + Cli.reason(e) + "); the results of this run are not recorded");
                    err.flush();
                }
            }
            finished++;
            clearBar();
            for (Outcome o : outcomes) {
                out.println(json ? o.json() : o.tableRow());
                if (!o.found()) {
                    notFound = true;
                    err.println(Cli.toolName() + ": warning: " + o.line());
                }
            }
            out.flush();
            err.flush();
            drawBar();
        }

        /**
         * A failed input's one line is on standard error; it gets no table
         * row, but a JSON object with its error.
         */
        synchronized void failed(String input, String message) {
            failed++;
            finished++;
            clearBar();
            if (json) {
                out.println(Cli.json("input", input, "error", message));
                out.flush();
            }
            err.println(Cli.toolName() + ": " + message);
            err.flush();
            drawBar();
        }

        /** Whether the batch must end with status 1: a failed input, results not recorded, or lost output. */
        boolean incomplete() {
            return failed > 0 || resultsLost || out.checkError();
        }

        /** Whether some input (or page) had no threshold. */
        synchronized boolean notFound() {
            return notFound;
        }

        private void drawBar() {
            long now = System.nanoTime();
            if (!terminal || (now - lastBar < 100_000_000L && finished < total)) {
                return;
            }
            lastBar = now;
            double seconds = (now - begin) / 1e9;
            double rate = finished / Math.max(seconds, 1e-9);
            long left = rate > 0 ? Math.round((total - finished) / rate) : 0;
            int width = 30;
            int filled = total == 0 ? width : (int) ((long) width * finished / total);
            err.print(String.format(Locale.ROOT, "\r[%s%s] %d/%d  %.1f/s  %d:%02d left ",
                    "#".repeat(filled), ".".repeat(width - filled), finished, total, rate,
                    left / 60, left % 60));
            err.flush();
        }

        private void clearBar() {
            if (terminal) {
                err.print("\r" + " ".repeat(79) + "\r");
                err.flush();
            }
        }

        @Override
        public void close() throws Cli.Failure {
            clearBar();
            err.println(String.format(Locale.ROOT, "%s: %d done, %d failed%s", Cli.toolName(),
                    finished - failed, failed,
                    skipped > 0 ? ", " + skipped + " already done (skipped)" : ""));
            if (results != null) {
                try {
                    results.close();
                } catch (IOException e) {
                    if (!resultsLost) {
                        throw new Cli.Failure(resultsPath + ": cannot be written ("
                                + Cli.reason(e) + ")");
                    }
                }
            }
        }

        /** Appends after a line that a killed process may have left cut short. */
        private static BufferedWriter openForAppending(Path path) throws IOException {
            boolean needsLineEnd = false;
            if (Files.exists(path) && Files.size(path) > 0) {
                try (RandomAccessFile f = new RandomAccessFile(path.toFile(), "r")) {
                    f.seek(f.length() - 1);
                    needsLineEnd = f.read() != '\n';
                }
            }
            BufferedWriter w = Files.newBufferedWriter(path, StandardCharsets.UTF_8,
                    StandardOpenOption.CREATE, StandardOpenOption.APPEND);
            if (needsLineEnd) {
                w.write('\n');
            }
            return w;
        }
    }
}
