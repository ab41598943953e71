# The chart of the warm start ratios: ours against each peer, one group of
# bars per file. Called by scripts/bench.sh with data= and out= set.
set terminal svg size 960,440 dynamic noenhanced font "sans,11"
set output out
set title "Warm start: ours / peer (median; below 1 is faster than the peer)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set logscale y 2
set yrange [0.03:32]
set ytics ("1/32" 0.03125, "1/8" 0.125, "1/4" 0.25, "1/2" 0.5, "1" 1, "1.25" 1.25, "2" 2, "4" 4, "8" 8, "16" 16, "32" 32)
set grid ytics
set key outside below horizontal
set xtics rotate by -30
set datafile missing "NaN"
set datafile columnheaders
set arrow from graph 0, first 1.25 to graph 1, first 1.25 nohead dashtype 2 linecolor rgb "#cc0000"
plot data using 2:xtic(1) title "floor (silent)", \
     '' using 3 title "bare reused (silent)", \
     '' using 4 title "bare rebuilt (silent)", \
     '' using 5 title "SDL_mixer chunk (dummy)", \
     '' using 6 title "floor (server)"
