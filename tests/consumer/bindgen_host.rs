// A Rust host over the bindings bindgen makes from the installed header
// (the file named by CHANPLAY_BINDINGS when this is compiled). The named
// constants go to the functions and are compared with their results as
// they are, with no cast: a constant of another type than the functions'
// fails the build. Plays DIR/tone.wav under a name outside ASCII, the wide
// path built from UTF-8 as the header says.
#![allow(non_upper_case_globals, non_camel_case_types, dead_code)]

include!(env!("CHANPLAY_BINDINGS"));

use std::process::exit;

// The functions as the header declares them.
const _: unsafe extern "C" fn() -> i32 = m_Init;
const _: unsafe extern "C" fn(*const wchar_t, i32, isize) -> i32 = m_Play;
const _: unsafe extern "C" fn(i32) -> i32 = m_GetState;
const _: unsafe extern "C" fn(i32, i32) -> i32 = m_Volume;
const _: unsafe extern "C" fn(i32) -> i32 = m_Stop;
const _: unsafe extern "C" fn() = m_Dispose;

fn wide(path: &str) -> Vec<wchar_t> {
    path.chars().map(|c| c as wchar_t).chain(std::iter::once(0)).collect()
}

fn expect(what: &str, got: i32, wanted: i32) {
    if got != wanted {
        eprintln!("{what} gave {got}, expected {wanted}");
        exit(1);
    }
}

fn main() {
    let dir = std::env::args().nth(1).unwrap_or_else(|| {
        eprintln!("usage: bindgen_host DIR");
        exit(2)
    });
    let name = format!("{dir}/t\u{f6}ne \u{266a}.wav");
    if let Err(e) = std::fs::copy(format!("{dir}/tone.wav"), &name) {
        eprintln!("cannot copy the tone to {name}: {e}");
        exit(1);
    }
    let path = wide(&name);
    unsafe {
        expect("m_Init", m_Init(), 0);
        let channel = m_Play(path.as_ptr(), chanplay_step_full, 0);
        if channel == chanplay_failed || !(0..chanplay_channels).contains(&channel) {
            eprintln!("m_Play of {name} gave {channel}");
            exit(1);
        }
        expect("m_GetState(all)", m_GetState(chanplay_all_channels), 1);
        expect("m_Volume(step 8)", m_Volume(channel, chanplay_step_full / 2), 0);
        expect("m_Volume(silent)", m_Volume(channel, chanplay_step_silent), 0);
        expect("m_Volume(all)", m_Volume(chanplay_all_channels, chanplay_step_full), chanplay_failed);
        expect("m_Stop(all)", m_Stop(chanplay_all_channels), 0);
        expect("m_GetState after the stop", m_GetState(channel), 0);
        expect("m_GetState(channels)", m_GetState(chanplay_channels), chanplay_failed);
        m_Dispose();
        expect("m_Play after m_Dispose", m_Play(path.as_ptr(), chanplay_step_full, 0), chanplay_failed);
    }
    println!("bindgen host: played {name} on a channel, volume, stop, dispose");
}
