From dora Wed Mar  9 09:12:00 1994 remote from gamma
From: dora@gamma.example.net
To: ann
Subject: Re: Modem settings

Thanks, Ann.
