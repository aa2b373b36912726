# Sourced by the benchmark scripts that run MPD: mpd_config DIR MUSIC writes DIR/mpd.conf for an
# mpd with its database, log, pid file and socket in DIR, music from MUSIC, no audio output, no
# automatic update.
mpd_config() {  # dir, music folder
  cat >"$1/mpd.conf" <<CONF
music_directory "$2"
db_file "$1/database"
log_file "$1/log"
log_level "error"
pid_file "$1/pid"
bind_to_address "$1/socket"
auto_update "no"
zeroconf_enabled "no"
audio_output {
  type "null"
  name "none"
}
CONF
}
