# Shared by the benchmark scripts: stored tiles and a tile service over them.
# Needs $bin (the build's bin folder) and $work (a scratch folder) set by the caller.

# store_tiles MINX MAXX MINY MAXY ZOOM: every tile of the range as a real rendered JPEG
# (20 distinct pictures, rendered once) in $work/tiles/KEY.jpg; keys in $work/keys.txt as
# "KEY X Y" in walk order. Sets $tiles to their number.
store_tiles() {
  "$bin/qvbench_workers" keys "$@" > "$work/keys.txt"
  mkdir -p "$work/tiles" "$work/samples"
  start_server
  head -n 20 "$work/keys.txt" | { i=0; while read -r key _ _; do
    curl -s -o "$work/samples/$i.jpg" "${base}$key"; i=$((i + 1)); done; }
  stop_server
  local n=0 key
  while read -r key _ _; do
    cp "$work/samples/$((n % 20)).jpg" "$work/tiles/$key.jpg"; n=$((n + 1))
  done < "$work/keys.txt"
  tiles=$n
}

# start_server [ARGS...]: the tile service on a free port; sets $server_pid and $base.
start_server() {
  local plain=--plain  # the world picture alone unless a source is named
  case " $* " in *" --folder "*|*" --mbtiles "*|*" --project "*|*" --map-data "*) plain="" ;; esac
  "$bin/tileserver" --port 0 $plain "$@" > "$work/server.out" 2>&1 &
  server_pid=$!
  # Up to a minute: on a crowded machine its start has taken over ten seconds.
  for _ in $(seq 600); do grep -q 'listening on' "$work/server.out" && break; sleep 0.1; done
  local port
  port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/server.out")
  [ -n "$port" ] || { echo "the tile service did not start:" >&2; cat "$work/server.out" >&2; return 1; }
  base="http://127.0.0.1:$port/kh?n=404&v=20&t="
}

stop_server() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  server_pid=""
}

# curl_parallel K OUTDIR: curl --parallel over the same URLs; prints the seconds it took.
curl_parallel() {
  while read -r key x y; do
    printf 'url = "%s%s"\noutput = "%s_%s.jpg"\n' "$base" "$key" "$x" "$y"
  done < "$work/keys.txt" > "$work/curl.cfg"
  mkdir -p "$2"
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$2" && curl -s --no-progress-meter --parallel --parallel-max "$1" --config "$work/curl.cfg")
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
}

# curl_from_fresh_server K OUTDIR WANTED: curl_parallel against a fresh tile service over
# $work/tiles; on a loaded machine curl now and then loses a transfer, so a round that stored
# fewer than WANTED files is run again (three tries). Prints the seconds it took.
curl_from_fresh_server() {
  local attempt got seconds
  for attempt in 1 2 3; do
    rm -rf "$2"
    start_server --folder "$work/tiles"
    seconds=$(curl_parallel "$1" "$2")
    stop_server
    got=$(ls "$2" | wc -l)
    [ "$got" -eq "$3" ] && { echo "$seconds"; return 0; }
    echo "curl stored $got of $3 tiles: again" >&2
  done
  return 1
}
