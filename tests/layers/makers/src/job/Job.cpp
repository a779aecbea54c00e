// A third, by hand.
void Job() { auto* w = new DownloadWorker(host, feed, 1); }
