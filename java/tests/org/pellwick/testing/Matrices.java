package org.pellwick.testing;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Random;

/** Matrices for the tests, and their "row column count" files. */
public final class Matrices {
    private Matrices() {}

    public static int[][] zeros() {
        return new int[256][256];
    }

    public static int[][] withCell(int row, int column, int count) {
        int[][] m = zeros();
        m[row][column] = count;
        return m;
    }

    /** Every cell 1..1000. */
    public static int[][] dense(long seed) {
        Random random = new Random(seed);
        int[][] m = zeros();
        for (int[] row : m) {
            for (int c = 0; c < row.length; c++) {
                row[c] = 1 + random.nextInt(1000);
            }
        }
        return m;
    }

    /** A few hundred cells near the diagonal, like an image's. */
    public static int[][] banded(long seed) {
        Random random = new Random(seed);
        int[][] m = zeros();
        for (int k = 0; k < 400; k++) {
            int a = random.nextInt(256);
            int b = Math.max(0, Math.min(255, a + random.nextInt(21) - 10));
            m[a][b] += 1 + random.nextInt(50);
        }
        return m;
    }

    /** Counts of both signs that cancel block totals: division messages. */
    public static int[][] withNegatives() {
        int[][] m = zeros();
        m[0][5] = 3;
        m[1][6] = -3;
        m[5][0] = 2;
        m[6][1] = -2;
        m[40][90] = 7;
        return m;
    }

    public static Path write(int[][] matrix, Path file) {
        StringBuilder text = new StringBuilder();
        for (int r = 0; r < 256; r++) {
            for (int c = 0; c < 256; c++) {
                if (matrix[r][c] != 0) {
                    text.append(r).append(' ').append(c).append(' ').append(matrix[r][c]).append('\n');
                }
            }
        }
        try {
            return Files.writeString(file, text);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /**
     * Reads what {@link #write} wrote, negative counts included: the rules of
     * testing/testing.cpp's reader, which the C++ programs use. A line that
     * is not three integers, a level outside 0..255 or a count outside the
     * 32-bit range fails, naming the line.
     */
    public static int[][] read(Path file) {
        int[][] matrix = new int[256][256];
        List<String> lines;
        try {
            lines = Files.readAllLines(file);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        for (int i = 0; i < lines.size(); i++) {
            String line = lines.get(i).strip();
            if (line.isEmpty()) {
                continue;
            }
            String[] f = line.split("\\s+");
            try {
                if (f.length != 3) {
                    throw new NumberFormatException("expected 'row column count'");
                }
                int row = Integer.parseInt(f[0]);
                int column = Integer.parseInt(f[1]);
                if (row < 0 || row > 255 || column < 0 || column > 255) {
                    throw new NumberFormatException("level outside 0..255");
                }
                matrix[row][column] = Integer.parseInt(f[2]);
            } catch (NumberFormatException e) {
                throw new IllegalArgumentException(file + ":" + (i + 1) + ": " + e.getMessage());
            }
        }
        return matrix;
    }
}
