From ann@alpha.example.net Tue Mar  8 10:15:02 1994
Received: by alpha.example.net (1.65); Tue, 8 Mar 1994 10:15:02 +0100
From: Ann Alpha <ann@alpha.example.net>
To: joe@bighub.org
Subject: Board meeting on Friday
Date: Tue, 8 Mar 1994 10:14:40 +0100
Message-ID: <0101@alpha.example.net>

Hi Joe,

the board meets on Friday at eight, in the back room as usual.
Could you bring the minutes of the last meeting?

Ann
