// A sound server of the test's own: PulseAudio with one null sink, in a runtime folder of
// its own, so a browser that refuses to play without an audio output (Firefox answers
// MediaError 3) plays into it. Never the machine's own server; stopped by its process id.
//
//   const sink = await startSoundSink()   // { env, pid, close() }
//   ... spawn the browser with { ...process.env, ...sink.env } ... await sink.close()

import { spawn, spawnSync } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

const START_BOUND_MS = 15_000

export async function startSoundSink() {
  const dir = mkdtempSync(join(tmpdir(), 'cantorio-pulse-'))
  const socket = join(dir, 'native')
  // HOME and XDG_CONFIG_HOME inside the folder: the server writes its cookie and state
  // there, never into the user's own configuration.
  const env = { PULSE_RUNTIME_PATH: dir, PULSE_STATE_PATH: dir, HOME: dir, XDG_CONFIG_HOME: dir, XDG_RUNTIME_DIR: dir }
  const server = spawn('pulseaudio', [
    '--daemonize=no', '--exit-idle-time=-1', '--system=false', '-n', '--use-pid-file=no', '--log-target=stderr',
    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    '--load=module-null-sink sink_name=t',
  ], { env: { ...process.env, ...env }, stdio: ['ignore', 'ignore', 'pipe'] })
  let log = ''
  server.stderr.on('data', (d) => { log = (log + d).slice(-4000) })
  const clientEnv = { PULSE_SERVER: `unix:${socket}`, PULSE_RUNTIME_PATH: dir }
  const stop = async () => {
    if (server.exitCode === null && server.signalCode === null) {
      const gone = new Promise((ok) => server.once('exit', ok))
      server.kill('SIGTERM')
      const killer = setTimeout(() => server.kill('SIGKILL'), 5000)
      await gone
      clearTimeout(killer)
    }
    rmSync(dir, { recursive: true, force: true })
  }
  const deadline = Date.now() + START_BOUND_MS
  for (;;) {
    if (server.exitCode !== null) {
      await stop()
      throw new Error(`pulseaudio ended at start: ${log}`)
    }
    const info = spawnSync('pactl', ['info'], { env: { ...process.env, ...clientEnv }, encoding: 'utf8', timeout: 3000 })
    if (info.status === 0) break
    if (Date.now() > deadline) {
      await stop()
      throw new Error(`pulseaudio did not answer within ${START_BOUND_MS} ms: ${log}`)
    }
    await new Promise((ok) => setTimeout(ok, 100))
  }
  spawnSync('pactl', ['set-default-sink', 't'], { env: { ...process.env, ...clientEnv }, timeout: 3000 })
  return { env: clientEnv, pid: server.pid, close: stop }
}
