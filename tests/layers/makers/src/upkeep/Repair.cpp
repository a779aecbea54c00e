// A second place that makes its own worker.
void Repair() { DownloadWorker worker(host, feed, 0); }
