# Sourced by the bench scripts: nginx as a production static server (2
# workers, access log off, sendfile, open-file cache, long keep-alive), the
# peer that the module's answers are measured beside.
#
#   start_nginx_peer WORK PORT    serves WORK/www on 127.0.0.1:PORT; its pid
#                                 file is WORK/nginx.pid (the caller stops it)
start_nginx_peer() {
  local work=$1 port=$2
  cat >"$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  open_file_cache max=1000 inactive=20s;
  keepalive_requests 1000000;
  types { text/plain txt; application/json json; }
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
  nginx -c "$work/nginx.conf" -p "$work"
  sleep 0.5
}
