# Sourced by the benchmarks: starts a private vsftpd on a free port of 127.0.0.1, with the configuration of
# the test fixture tests/support/vsftpd_server.cpp (no system file read or changed, anonymous login whose
# password is a random token). Expects $work (a scratch directory), $root (the server's root, inside it)
# and $token; sets $server_pid and $server_port. The caller's EXIT trap stops the server. With $tls_cert and
# $tls_key set, the server speaks explicit TLS only (anonymous logins and data in clear refused) and insists
# that data connections resume the control connection's session, as the fixture's does. Each server has its
# own configuration and log, named by its port, so a plain and a TLS server can run side by side.
write_vsftpd_config() { # port
  printf '%s\n' \
    listen=YES listen_ipv6=NO listen_address=127.0.0.1 "listen_port=$1" background=NO \
    "ftpd_banner=vsftpd bench server $token" run_as_launching_user=YES \
    anonymous_enable=YES local_enable=NO "anon_root=$root" no_anon_password=NO \
    secure_email_list_enable=YES "email_password_file=$work/anonymous_passwords" \
    write_enable=YES anon_upload_enable=YES anon_mkdir_write_enable=YES anon_other_write_enable=YES \
    anon_world_readable_only=NO anon_umask=022 port_enable=YES connect_from_port_20=NO \
    delay_failed_login=0 seccomp_sandbox=NO isolate=NO isolate_network=NO \
    "secure_chroot_dir=$work/empty" xferlog_enable=NO "vsftpd_log_file=$work/vsftpd-$1.log" \
    dirmessage_enable=NO tcp_wrappers=NO >"$work/vsftpd-$1.conf"
  if [ -n "${tls_cert:-}" ]; then
    printf '%s\n' ssl_enable=YES "rsa_cert_file=$tls_cert" "rsa_private_key_file=$tls_key" allow_anon_ssl=YES \
      force_anon_logins_ssl=YES force_anon_data_ssl=YES require_ssl_reuse=YES >>"$work/vsftpd-$1.conf"
  fi
}

stop_vsftpd() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}

greeted() ( # port
  exec 9<>"/dev/tcp/127.0.0.1/$1" || exit 1
  IFS= read -r -t 2 greeting <&9 || greeting=
  [[ $greeting == 220*"$token"* ]]
)

start_vsftpd() {
  echo "$token" >"$work/anonymous_passwords"
  local attempt port
  for attempt in 1 2 3 4 5; do
    # vsftpd cannot listen on port 0: pick one below the ephemeral range that nobody answers on.
    port=$((20000 + RANDOM % 12000))
    (exec 9<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
    write_vsftpd_config "$port"
    /usr/sbin/vsftpd "$work/vsftpd-$port.conf" 2>>"$work/vsftpd.stderr" &
    server_pid=$!
    for _ in $(seq 100); do
      if greeted "$port" 2>/dev/null; then
        server_port=$port
        return 0
      fi
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$server_pid" 2>/dev/null || true
    server_pid=
  done
  echo "vsftpd did not start:" >&2
  cat "$work/vsftpd.stderr" >&2
  exit 1
}
