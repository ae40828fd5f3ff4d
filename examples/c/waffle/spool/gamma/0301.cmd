S 0301.dat D.bighubB0301 dora - 0301.dat 0666
S 0301.xqt X.bighubX0301 dora - 0301.xqt 0666
