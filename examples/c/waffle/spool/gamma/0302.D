#! rnews 120
Path: gamma!dora
From: dora@gamma.example.net
Newsgroups: local.test
Subject: test

test
