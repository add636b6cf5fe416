// Scrambling (not encryption) of the tokens kept in accounts.json: an XOR with a key derived
// from this installation's device id and a fixed salt, so the file alone does not show the
// tokens in the clear. Anyone holding the web view's storage and this code can undo it.
import { TOKEN_SCRAMBLE_MULTIPLIER, TOKEN_SCRAMBLE_SALT } from '@/settings'
import { readDeviceId } from '@/services/localStore'
import { logger } from '@/services/logger'

const KEY_LENGTH = 32

function toBase64(bytes: Uint8Array): string {
  let binary = ''
  for (const byte of bytes) binary += String.fromCharCode(byte)
  return btoa(binary)
}

function fromBase64(text: string): Uint8Array {
  return Uint8Array.from(atob(text), (char) => char.charCodeAt(0))
}

export class TokenScrambler {
  static readonly salt: string = TOKEN_SCRAMBLE_SALT
  static readonly multiplier: number = TOKEN_SCRAMBLE_MULTIPLIER

  static getDeviceId(): string {
    return readDeviceId()
  }

  /** 32 key bytes from a 31-hash of the text's UTF-16 code units, stepped by the multiplier. */
  static generateKey(text: string, multiplier: number = TokenScrambler.multiplier): Uint8Array {
    let hash = 0
    for (let index = 0; index < text.length; index++) {
      hash = (hash * 31 + text.charCodeAt(index)) | 0
    }
    const key = new Uint8Array(KEY_LENGTH)
    for (let index = 0; index < KEY_LENGTH; index++) {
      key[index] = (((hash + index * multiplier) % 256) + 256) % 256
    }
    return key
  }

  private static key(): Uint8Array {
    return TokenScrambler.generateKey(TokenScrambler.getDeviceId() + TokenScrambler.salt)
  }

  private static xor(bytes: Uint8Array, key: Uint8Array): Uint8Array {
    return bytes.map((byte, index) => byte ^ key[index % KEY_LENGTH]!)
  }

  /** Scrambled text as Base64; an empty or absent input comes back unchanged. */
  static encrypt<T extends string | null | undefined>(text: T): T | string {
    if (!text) return text
    return toBase64(TokenScrambler.xor(new TextEncoder().encode(text), TokenScrambler.key()))
  }

  /** The plain text; input that is not Base64 is logged and returned unchanged. */
  static decrypt<T extends string | null | undefined>(text: T): T | string {
    if (!text) return text
    let bytes: Uint8Array
    try {
      bytes = fromBase64(text)
    } catch (error) {
      logger.error('解密失败:', error)
      return text
    }
    return new TextDecoder('utf-8', { fatal: false }).decode(TokenScrambler.xor(bytes, TokenScrambler.key()))
  }
}
