S 0302.dat D.bighubB0302 guest - 0302.dat 0666
S 0302.xqt X.bighubX0302 guest - 0302.xqt 0666
