// A thread with COM initialised and an imaging factory, and decoding helpers over it.
#pragma once

#include <gtest/gtest.h>
#include <wincodec.h>

#include <deque>

#include "com_holder.h"
#include "test_images.h"

// Each test gets COM on its thread and an imaging factory; TearDown releases the factory before
// CoUninitialize, so the release happens while COM is still up.
class WicTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
    }
    void TearDown() override {
        factory.Reset();
        CoUninitialize();
    }

    // The decoder of a copy of the bytes, which the test keeps as long as it runs.
    HRESULT Decode(const Bytes& image, Com<IWICBitmapDecoder>& decoder) {
        // A deque keeps earlier elements in place when appending, so each stream's memory stays
        // valid for the whole test even after later decodes.
        const Bytes& bytes = images_.emplace_back(image);
        Com<IWICStream> stream;
        HRESULT hr = factory->CreateStream(&stream);
        if (SUCCEEDED(hr)) {
            hr = stream->InitializeFromMemory(const_cast<uint8_t*>(bytes.data()), DWORD(bytes.size()));
        }
        if (SUCCEEDED(hr)) {
            hr = factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
        }
        return hr;
    }

    HRESULT Frame(const Bytes& bytes, Com<IWICBitmapFrameDecode>& frame) {
        Com<IWICBitmapDecoder> decoder;
        const HRESULT hr = Decode(bytes, decoder);
        // Only frame 0 is taken.
        return FAILED(hr) ? hr : decoder->GetFrame(0, &frame);
    }

    // All pixels of a source, rows packed.
    static Bytes Pixels(IWICBitmapSource* source, UINT bitsPerPixel, HRESULT* result = nullptr) {
        UINT width = 0;
        UINT height = 0;
        EXPECT_EQ(source->GetSize(&width, &height), S_OK);
        // Stride is the packed row rounded up to whole bytes: width 3 at 1 bit gives 1 byte.
        const UINT stride = (width * bitsPerPixel + 7) / 8;
        Bytes pixels(size_t(stride) * height);
        const HRESULT hr = source->CopyPixels(nullptr, stride, UINT(pixels.size()), pixels.data());
        // When result is given the caller checks the HRESULT; otherwise S_OK is expected here.
        if (result != nullptr) {
            *result = hr;
        } else {
            EXPECT_EQ(hr, S_OK);
        }
        return pixels;
    }

    Com<IWICImagingFactory> factory;

private:
    std::deque<Bytes> images_;
};
