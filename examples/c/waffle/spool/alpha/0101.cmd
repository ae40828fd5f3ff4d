S 0101.dat D.bighubB0101 joe - 0101.dat 0666
S 0101.xqt X.bighubX0101 joe - 0101.xqt 0666
