From bert Tue Mar  8 11:02:17 1994 remote from alpha
Received: by alpha.example.net (1.65); Tue, 8 Mar 1994 11:02:17 +0100
From: bert@alpha.example.net (Bert Alpha)
To: bighub!ann
Subject: Modem settings

Ann, the new modem wants S0=2. Bert
