From carl Wed Mar  9 08:30:55 1994 remote from beta
From: "Carl Beta" <carl@beta.example.net>
To: eve@elsewhere.example.com
Subject: Parts list

Eve, the parts list is attached below.

  2 x 14.4k modem
  1 x serial cable
