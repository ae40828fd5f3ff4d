S 0201.dat D.bighubB0201 carl - 0201.dat 0666
S 0201.xqt X.bighubX0201 carl - 0201.xqt 0666
