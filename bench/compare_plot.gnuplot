# Plot of the side-by-side benchmark: one panel per workload, time (or bytes) against the
# number of songs for the library and for SQLite, both axes logarithmic. Reads the CSV that
# bench_compare writes; "add" is shown per added song. Usage:
#   gnuplot -e "csv='doc/compare.csv'; png='doc/compare.png'" this file.

set datafile separator ","
set terminal pngcairo size 1500,1700 font ",10"
set output png
set multiplot layout 4,3 title "Library and SQLite: median cost against the number of songs"
set logscale xy
set xrange [500:200000]
set xlabel "songs"
set grid
set format y "%g"
set key bottom right box opaque
set style data linespoints

# The column `col` of the rows of workload `w` (rows of one workload are adjacent in the CSV).
pick(w, col) = strcol(1) eq w ? column(col) : NaN

do for [w in "add open openread lookup text faves count delete"] {
  if (w eq "add") { set ylabel "seconds per added song" } else { set ylabel "seconds" }
  set title w eq "add" ? "add N songs one by one" : \
            w eq "open" ? "open a library of N songs from its file" : \
            w eq "openread" ? "open with the cache; SQLite also reads every row" : \
            w eq "lookup" ? "10,000 lookups by file path" : \
            w eq "text" ? "free-text search for 20 words" : \
            w eq "faves" ? "the 20 most played" : \
            w eq "count" ? "count by a two-term query" : "mark and remove 1,000 songs"
  sqlite = w eq "openread" ? "SQLite, open and read every row" : "SQLite"
  if (w eq "add") {
    plot csv every ::1 using 2:(pick(w, 5) / column(3)) title "Mervale" lw 2 pt 7, \
         csv every ::1 using 2:(pick(w, 6) / column(3)) title sqlite lw 2 pt 5
  } else {
    plot csv every ::1 using 2:(pick(w, 5)) title "Mervale" lw 2 pt 7, \
         csv every ::1 using 2:(pick(w, 6)) title sqlite lw 2 pt 5
  }
}
set ylabel "MB"
do for [w in "size memory"] {
  set title w eq "size" ? "file size" : "peak memory: open, each query once, close"
  plot csv every ::1 using 2:(pick(w, 5) / 1e6) title "Mervale" lw 2 pt 7, \
       csv every ::1 using 2:(pick(w, 6) / 1e6) title "SQLite" lw 2 pt 5
}
unset multiplot
