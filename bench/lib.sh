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
  # Up to a minute: on a loaded machine the service can take more than ten seconds to start.
  for _ in $(seq 600); do grep -q 'listening on' "$work/server.out" && break; sleep 0.1; done
  local port
  port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/server.out")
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
