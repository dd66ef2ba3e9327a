package org.pellwick;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;

/**
 * Every case of the conformance table (testing/conformance/cases.tsv)
 * through the Java API: the raw images read into Java arrays of their
 * type, the options into {@link Options}, every answer compared exactly.
 */
class ConformanceTest {
    // A refusal's status, by the words of the library's text for it.
    private static final Map<String, String> REFUSALS = Map.of(
            "PELLWICK_ERROR_VALUES", "value range",
            "PELLWICK_ERROR_RANGE", "candidate levels",
            "PELLWICK_ERROR_OPTIONS", "unknown option",
            "PELLWICK_ERROR_MASK", "mask");

    @TestFactory
    Stream<DynamicTest> everyCaseAnswersAsTheTableSays() throws IOException {
        String folder = System.getProperty("pellwick.conformance");
        Path dir = folder == null ? null : Path.of(folder);
        assumeTrue(dir != null && Files.isRegularFile(dir.resolve("cases.tsv")),
                "SKIPPED: no conformance table at " + folder);
        List<DynamicTest> tests = new ArrayList<>();
        List<String> lines = Files.readAllLines(dir.resolve("cases.tsv"));
        for (String line : lines.subList(1, lines.size())) {
            if (line.isEmpty() || line.startsWith("#")) {
                continue;
            }
            String[] cell = line.split("\t", -1);
            assertEquals(17, cell.length, line);
            tests.add(DynamicTest.dynamicTest(cell[0], () -> check(dir, cell)));
        }
        assertTrue(tests.size() >= 20, "only " + tests.size() + " cases in the table");
        return tests.stream();
    }

    private static void check(Path dir, String[] cell) throws IOException {
        Samples.Type type = Samples.Type.valueOf(cell[2].toUpperCase(Locale.ROOT));
        int width = Integer.parseInt(cell[3]);
        int height = Integer.parseInt(cell[4]);
        int planes = Integer.parseInt(cell[5]);
        Samples samples = Samples.of(type, read(dir.resolve("images").resolve(cell[1]), type), width, height)
                .withPlanes(planes)
                .withMask(cell[6].equals("-") ? null : Files.readAllBytes(dir.resolve("images").resolve(cell[6])));
        Options options = options(cell[7]);
        if (!cell[16].equals("-")) {
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                    () -> samples.choosePlanes(options));
            String words = REFUSALS.get(cell[16]);
            assertTrue(words != null && e.getMessage().contains(words), cell[16] + ": " + e.getMessage());
            return;
        }
        List<Choice> choices = samples.choosePlanes(options);
        assertEquals(cell[9].split(",").length, choices.size());
        int planeSize = width * height;
        for (int i = 0; i < choices.size(); i++) {
            Choice c = choices.get(i);
            String at = "answer " + i + ": " + c;
            assertEquals(Integer.parseInt(part(cell[8], i)), c.found() ? 1 : 0, at);
            assertEquals(Integer.parseInt(part(cell[9], i)), c.level(), at);
            assertEquals(Double.parseDouble(part(cell[10], i)), c.value(), at);
            assertEquals(part(cell[11], i), c.reason().name().toLowerCase(Locale.ROOT).replace('_', '-'), at);
            assertEquals(Double.parseDouble(part(cell[12], i)), c.score(), at);
            assertEquals(Double.parseDouble(part(cell[13], i)), c.margin(), at);
            assertEquals(Integer.parseInt(part(cell[14], i)), c.fragile() ? 1 : 0, at);
            assertEquals(c.score(), c.scores()[c.level()], at);
            byte[] objects = samples.objects(options, c);
            int from = options.separatePlanes() ? i * planeSize : 0;
            int to = options.separatePlanes() ? from + planeSize : objects.length;
            long inside = 0;
            for (int p = from; p < to; p++) {
                inside += objects[p] != 0 ? 1 : 0;
            }
            assertEquals(Long.parseLong(part(cell[15], i)), inside, at);
        }
    }

    private static String part(String cell, int i) {
        return cell.split(",")[i];
    }

    static Options options(String text) {
        Options o = Options.DEFAULTS;
        if (text.equals("-")) {
            return o;
        }
        for (String option : text.split(";")) {
            String[] kv = option.split("=", 2);
            String v = kv[1];
            switch (kv[0]) {
                case "levels" -> {
                    String[] r = v.split("\\.\\.");
                    o = o.withLevels(Integer.parseInt(r[0]), Integer.parseInt(r[1]));
                }
                case "values" -> {
                    if (v.equals("own")) {
                        o = o.withOwnValues();
                    } else if (v.equals("full")) {
                        o = o.withFullValues();
                    } else if (v.startsWith("p")) {
                        String[] r = v.substring(1).split("\\.\\.p");
                        o = o.withPercentiles(Double.parseDouble(r[0]), Double.parseDouble(r[1]));
                    } else {
                        int split = v.indexOf("..");
                        o = o.withFixedValues(Double.parseDouble(v.substring(0, split)),
                                Double.parseDouble(v.substring(split + 2)));
                    }
                }
                case "gray" -> o = o.withGray(GrayRule.named(v));
                case "side" -> o = o.withSide(Options.Side.valueOf(v.toUpperCase(Locale.ROOT)));
                case "stack" -> o = o.withSeparatePlanes(v.equals("separate"));
                case "median" -> o = o.withMedian(Integer.parseInt(v));
                default -> throw new AssertionError("unknown option " + option);
            }
        }
        return o;
    }

    /** The raw file's little-endian samples in the Java array of the type. */
    static Object read(Path file, Samples.Type type) throws IOException {
        ByteBuffer b = ByteBuffer.wrap(Files.readAllBytes(file)).order(ByteOrder.LITTLE_ENDIAN);
        switch (type) {
            case U8, I8, RGB8, RGBA8 -> {
                return b.array();
            }
            case U16, I16, RGB16, RGBA16 -> {
                short[] a = new short[b.remaining() / 2];
                b.asShortBuffer().get(a);
                return a;
            }
            case U32, I32 -> {
                int[] a = new int[b.remaining() / 4];
                b.asIntBuffer().get(a);
                return a;
            }
            case F32 -> {
                float[] a = new float[b.remaining() / 4];
                b.asFloatBuffer().get(a);
                return a;
            }
            default -> {
                double[] a = new double[b.remaining() / 8];
                b.asDoubleBuffer().get(a);
                return a;
            }
        }
    }
}
