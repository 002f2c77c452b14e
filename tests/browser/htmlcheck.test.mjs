// The structure check must reject every kind of broken page it is meant to
// find, and accept a sound one with the engine comments that may stay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { checkPage } from './htmlcheck.mjs';

const SOUND = '<!DOCTYPE html><html><head><title>t</title></head><body>'
  + '<!---DATABASE-catnav---><main><p>a<br>b</p><!---loop=6---></main></body></html>';

const BROKEN = [
  ['list left open', SOUND.replace('<main>', '<main><!---startlist--->')],
  ['page list left open', SOUND.replace('<main>', '<main><!---start_pagelist--->')],
  ['condition left open', SOUND.replace('<p>a', '<p><!---if(OFFER)--->a')],
  ['include left', SOUND.replace('<main>', '<main><!---INCLUDE-header.inc--->')],
  ['expression left', SOUND.replace('<p>a', '<p><!---(1+2)--->a')],
  ['mark-up without end', SOUND.replace('</body>', '<!---if(X)</body>')],
  ['script placeholder left', SOUND.replace('b</p>', 'b</p>-SCRIPT_NAME-')],
  ['configuration placeholder without value', SOUND.replace('b</p>', 'b</p>-ENVIRONMENT.SHOPNAME-')],
  ['paragraph not closed', SOUND.replace('</p>', '')],
  ['division not closed', SOUND.replace('<main>', '<main><div>')],
  ['elements crossed', SOUND.replace('<p>a<br>b</p>', '<p><span>a</p></span>')],
  ['two bodies', SOUND.replace('</body>', '</body><body></body>')],
];

test('a sound page passes', () => {
  assert.deepEqual(checkPage(SOUND), []);
});

test('broken pages are found', () => {
  for (const [name, html] of BROKEN) {
    assert.notDeepEqual(checkPage(html), [], name);
  }
});
