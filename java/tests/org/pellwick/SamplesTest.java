package org.pellwick;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.function.Supplier;
import org.junit.jupiter.api.Test;

/** Samples, Options and Choice through the native library: the paths agree, bad arguments are refused. */
class SamplesTest {
    // Two classes of 16-bit values, 1000 and 3000, in noise.
    private static short[] twoClasses(int width, int height, double sigma, long seed) {
        Random random = new Random(seed);
        short[] s = new short[width * height];
        for (int i = 0; i < s.length; i++) {
            double mean = (i % width) < width / 2 ? 1000 : 3000;
            s[i] = (short) Math.max(0, Math.min(65535, Math.round(mean + sigma * random.nextGaussian())));
        }
        return s;
    }

    @Test
    void choiceAgreesWithTheMatrixPathAndItsOwnCounts() {
        Samples image = Samples.of(Samples.Type.U16, twoClasses(40, 30, 30, 1), 40, 30);
        for (Options o : List.of(Options.DEFAULTS, Options.DEFAULTS.withLevels(20, 200),
                Options.DEFAULTS.withFixedValues(0, 4095).withSide(Options.Side.DARK),
                Options.DEFAULTS.withPercentiles(1, 99).withMedian(3))) {
            Choice c = image.choose(o);
            long[] wide = image.cooccurrence(o);
            int[][] matrix = new int[256][256];
            for (int i = 0; i < wide.length; i++) {
                matrix[i >> 8][i & 0xFF] = Math.toIntExact(wide[i]);
            }
            EntropyThreshold.Result r = EntropyThreshold.choose(matrix, o.start(), o.end());
            assertEquals(r.level(), c.level(), o.toString());
            assertEquals(r.score(), c.score());
            assertArrayEquals(EntropyThreshold.scores(matrix), c.scores());
            assertTrue(c.found() && c.reason() == Choice.Reason.FOUND && c.plateauLow() <= c.level()
                    && c.level() <= c.plateauHigh());
            assertEquals(1200, Arrays.stream(image.histogram(o)).sum());
            // The objects are the pixels whose level is on the options' side.
            byte[] levels = image.levels(o);
            byte[] objects = image.objects(o, c);
            for (int i = 0; i < levels.length; i++) {
                boolean above = (levels[i] & 0xFF) > c.level();
                assertEquals(above != (o.side() == Options.Side.DARK) ? 1 : 0, objects[i], "pixel " + i);
            }
        }
    }

    @Test
    void optionsAreValuesThatEachWitherChangesAlone() {
        Options o = Options.DEFAULTS.withLevels(3, 9).withGray(GrayRule.RED).withPercentiles(1, 99)
                .withSide(Options.Side.DARK).withSeparatePlanes(true).withMedian(3);
        assertEquals(o, Options.DEFAULTS.withMedian(3).withSeparatePlanes(true).withSide(Options.Side.DARK)
                .withPercentiles(1, 99).withGray(GrayRule.RED).withLevels(3, 9));
        assertEquals(o.hashCode(), Options.DEFAULTS.withMedian(3).withSeparatePlanes(true).withSide(Options.Side.DARK)
                .withPercentiles(1, 99).withGray(GrayRule.RED).withLevels(3, 9).hashCode());
        assertEquals(Options.DEFAULTS, o.withAllLevels().withGray(GrayRule.BT601).withOwnValues()
                .withSide(Options.Side.BRIGHT).withSeparatePlanes(false).withMedian(0));
        assertTrue(!o.equals(o.withPercentiles(1, 98)) && !o.equals(o.withFixedValues(1, 99)), o.toString());
    }

    @Test
    void reasonsComeWithTheLibrarysText() {
        Choice flat = Samples.of(Samples.Type.U8, new byte[16], 4, 4).choose(Options.DEFAULTS);
        assertEquals(Choice.Reason.ONE_LEVEL, flat.reason());
        assertEquals(0, flat.margin());
        assertTrue(!flat.found() && !flat.reason().text().isEmpty());
        for (Choice.Reason r : Choice.Reason.values()) {
            assertTrue(!r.text().equals(Choice.Reason.FOUND.text()) || r == Choice.Reason.FOUND, r.name());
        }
    }

    @Test
    void separatePlanesGiveAChoiceEach() {
        short[] a = twoClasses(20, 20, 10, 2);
        short[] b = twoClasses(20, 20, 10, 3);
        short[] stack = new short[800];
        System.arraycopy(a, 0, stack, 0, 400);
        for (int i = 0; i < 400; i++) {
            stack[400 + i] = (short) (b[i] * 2);
        }
        Options separate = Options.DEFAULTS.withSeparatePlanes(true);
        List<Choice> each = Samples.of(Samples.Type.U16, stack, 20, 20).withPlanes(2).choosePlanes(separate);
        assertEquals(2, each.size());
        assertEquals(Samples.of(Samples.Type.U16, a, 20, 20).choose(Options.DEFAULTS), each.get(0));
        short[] second = Arrays.copyOfRange(stack, 400, 800);
        assertEquals(Samples.of(Samples.Type.U16, second, 20, 20).choose(Options.DEFAULTS), each.get(1));
        assertTrue(each.get(0).values().min() != each.get(1).values().min(), "each plane its own range");
    }

    @Test
    void badArgumentsAreRefusedWithJavasExceptions() {
        Samples u8 = Samples.of(Samples.Type.U8, new byte[12], 4, 3);
        record Case(String what, Class<? extends Throwable> thrown, Supplier<Object> call) {}
        List<Case> cases = List.of(
                new Case("null array", NullPointerException.class, () -> Samples.of(Samples.Type.U8, null, 4, 3)),
                new Case("null type", NullPointerException.class, () -> Samples.of(null, new byte[12], 4, 3)),
                new Case("zero width", IllegalArgumentException.class,
                        () -> Samples.of(Samples.Type.U8, new byte[12], 0, 3)),
                new Case("array of another type", IllegalArgumentException.class,
                        () -> Samples.of(Samples.Type.U16, new byte[12], 4, 3).choose(Options.DEFAULTS)),
                new Case("short array", IllegalArgumentException.class,
                        () -> Samples.of(Samples.Type.U8, new byte[11], 4, 3).choose(Options.DEFAULTS)),
                new Case("colour needs three samples a pixel", IllegalArgumentException.class,
                        () -> Samples.of(Samples.Type.RGB8, new byte[12], 4, 3).choose(Options.DEFAULTS)),
                new Case("more planes than samples", IllegalArgumentException.class,
                        () -> u8.withPlanes(2).histogram(Options.DEFAULTS)),
                new Case("short mask", IllegalArgumentException.class,
                        () -> u8.withMask(new byte[11]).choose(Options.DEFAULTS)),
                new Case("levels reversed", IllegalArgumentException.class,
                        () -> u8.choose(Options.DEFAULTS.withLevels(10, 5))),
                new Case("median 5", IllegalArgumentException.class,
                        () -> u8.choose(Options.DEFAULTS.withMedian(5))),
                new Case("full range of floats", IllegalArgumentException.class,
                        () -> Samples.of(Samples.Type.F32, new float[12], 4, 3).levels(Options.DEFAULTS.withFullValues())),
                new Case("separate planes, one choice", IllegalArgumentException.class,
                        () -> u8.choose(Options.DEFAULTS.withSeparatePlanes(true))),
                new Case("null gray rule", NullPointerException.class, () -> Options.DEFAULTS.withGray(null)));
        for (Case c : cases) {
            Throwable t = assertThrows(c.thrown(), c.call()::get, c.what());
            assertTrue(t.getMessage() != null && !t.getMessage().isEmpty(), c.what());
        }
    }
}
