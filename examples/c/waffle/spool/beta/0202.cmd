S 0202.dat D.bighubB0202 carl - 0202.dat 0666
S 0202.xqt X.bighubX0202 carl - 0202.xqt 0666
