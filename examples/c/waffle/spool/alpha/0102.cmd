S 0102.dat D.bighubB0102 uucp - 0102.dat 0666
S 0102.xqt X.bighubX0102 uucp - 0102.xqt 0666
